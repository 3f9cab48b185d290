'''PackageKit as the tests play it: a python3-dbusmock template (python3 -m dbusmock --template this file).

Its packages come from the parameter "packages", a map of name to [version, summary, homepage, installed] and
optionally whether an installed one was chosen (true when not given); each is this machine's, its id's data
as APT's backend writes it: "manual:debian" for one installed by choice, "auto:debian" for one installed as
another's need, "debian" for one only offered. Every transaction answers at once with the signals the
real daemon sends (Package, Details, ErrorCode, Finished). An install or a removal changes what is installed,
unless the parameter "refuse" names the words its ErrorCode says. A removal takes with it every installed
package that needs one it removes, as the parameter "needs" (a map of name to the names it needs) says,
whatever its allow_deps asks, as Debian 12's APT backend does; with the simulate flag it changes nothing and
says, package by package, what it would remove. What each transaction was asked is kept, and `WenloxAsked` on
the main object gives it: one list of texts a call, the method's name first, a list as its items joined by
commas.
'''

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.PackageKit'
MAIN_OBJ = '/org/freedesktop/PackageKit'
MAIN_IFACE = 'org.freedesktop.PackageKit'
SYSTEM_BUS = True

TRANSACTION = 'org.freedesktop.PackageKit.Transaction'
INSTALLED_FILTER = 1 << 2
SIMULATE_FLAG = 1 << 2
INFO_INSTALLED = 1
INFO_AVAILABLE = 2
INFO_REMOVING = 13
EXIT_SUCCESS = 1
EXIT_FAILED = 2
ERROR_NOT_FOUND = 8
ERROR_NOT_AUTHORIZED = 48

METHODS = [('SetHints', 'as'), ('Resolve', 'tas'), ('GetDetails', 'as'), ('GetPackages', 't'),
           ('InstallPackages', 'tas'), ('RemovePackages', 'tasbb'), ('Cancel', '')]


def load(mock, parameters):
    mock.wenlox_packages = {name: list(facts) for name, facts in parameters.get('packages', {}).items()}
    mock.wenlox_refuse = parameters.get('refuse', '')
    mock.wenlox_needs = {name: list(needed) for name, needed in parameters.get('needs', {}).items()}
    mock.wenlox_asked = []
    mock.wenlox_made = 0
    mock.AddProperties(MAIN_IFACE, {'VersionMajor': dbus.UInt32(1), 'VersionMinor': dbus.UInt32(2)})
    mock.AddMethod(MAIN_IFACE, 'WenloxAsked', '', 'aas', 'ret = self.wenlox_asked')


def shown(arg):
    if isinstance(arg, (list, dbus.Array)):
        return ','.join(str(each) for each in arg)
    if isinstance(arg, dbus.Boolean):
        return 'true' if arg else 'false'
    return str(arg)


def package_id(name, facts):
    data = 'debian'
    if facts[3]:
        data = ('manual:' if len(facts) < 5 or facts[4] else 'auto:') + data
    return '%s;%s;amd64;%s' % (name, facts[0], data)


def taken_with(main, names):
    """The installed packages a removal of these takes: they, and every one that needs one of those taken."""
    taken = set(names)
    grown = True
    while grown:
        grown = False
        for name, facts in main.wenlox_packages.items():
            if facts[3] and name not in taken and taken & set(main.wenlox_needs.get(name, [])):
                taken.add(name)
                grown = True
    return sorted(taken)


def answer(transaction, method, args):
    main = transaction.wenlox_main
    main.wenlox_asked.append([method] + [shown(arg) for arg in args])
    if method in ('SetHints', 'Cancel'):
        return
    packages = main.wenlox_packages
    exit = EXIT_SUCCESS

    def emit(name, signature, values):
        transaction.EmitSignal(TRANSACTION, name, signature, values)

    def listed(name, facts):
        emit('Package', 'uss', [dbus.UInt32(INFO_INSTALLED if facts[3] else INFO_AVAILABLE),
                                package_id(name, facts), facts[1]])

    if method == 'Resolve':
        wanted_installed = int(args[0]) & INSTALLED_FILTER
        found = False
        for name in args[1]:
            facts = packages.get(str(name))
            if facts and (facts[3] or not wanted_installed):
                listed(str(name), facts)
                found = True
        if not found:
            emit('ErrorCode', 'us', [dbus.UInt32(ERROR_NOT_FOUND), 'Package not found'])
            exit = EXIT_FAILED
    elif method == 'GetDetails':
        for each in args[0]:
            name = str(each).split(';')[0]
            facts = packages[name]
            emit('Details', 'a{sv}', [dbus.Dictionary({'package-id': str(each), 'summary': facts[1],
                                                       'url': facts[2]}, signature='sv')])
    elif method == 'GetPackages':
        for name, facts in sorted(packages.items()):
            if facts[3]:
                listed(name, facts)
    elif method == 'RemovePackages' and int(args[0]) & SIMULATE_FLAG:
        for name in taken_with(main, [str(each).split(';')[0] for each in args[1]]):
            facts = packages[name]
            emit('Package', 'uss', [dbus.UInt32(INFO_REMOVING), package_id(name, facts), facts[1]])
    elif method in ('InstallPackages', 'RemovePackages'):
        if main.wenlox_refuse:
            emit('ErrorCode', 'us', [dbus.UInt32(ERROR_NOT_AUTHORIZED), main.wenlox_refuse])
            exit = EXIT_FAILED
        else:
            names = [str(each).split(';')[0] for each in args[1]]
            if method == 'RemovePackages':
                names = taken_with(main, names)
            for name in names:
                facts = packages[name]
                facts[3] = method == 'InstallPackages'
                # What is installed when asked for is installed by choice.
                if facts[3]:
                    facts[4:] = [True]
    emit('Finished', 'uu', [dbus.UInt32(exit), dbus.UInt32(0)])


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='o')
def CreateTransaction(self):
    self.wenlox_made += 1
    path = '/%d_wenlox' % self.wenlox_made
    self.AddObject(path, TRANSACTION, {}, [])
    transaction = mockobject.objects[path]
    transaction.wenlox_main = self
    transaction.wenlox_answer = answer
    for name, signature in METHODS:
        transaction.AddMethod(TRANSACTION, name, signature, '',
                              'self.wenlox_answer(self, "%s", args)' % name)
    return dbus.ObjectPath(path)
