'''The desktop portal's Screenshot as the tests play it: a python3-dbusmock template (python3 -m dbusmock
--template this file), on the session bus.

A screenshot is the picture named by the parameter "picture", copied to a new file in the folder "folder"
(the asker removes it once read), whose address the request's Response gives; the parameter "response" is
the answer's code instead (1: the member said no). The request answers at once, on the object the portal
names from the asker's bus name and the request's token. What each Screenshot was asked is kept, and
`WenloxAsked` on the main object gives it: the parent window, then the options as "key=value", sorted.
'''

import os
import shutil

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Screenshot'
SYSTEM_BUS = False

REQUEST = 'org.freedesktop.portal.Request'


def load(mock, parameters):
    mock.wenlox_picture = parameters.get('picture', '')
    mock.wenlox_folder = parameters.get('folder', '/tmp')
    mock.wenlox_response = int(parameters.get('response', 0))
    mock.wenlox_asked = []
    mock.wenlox_taken = 0
    mock.AddProperties(MAIN_IFACE, {'version': dbus.UInt32(2)})
    mock.AddMethod(MAIN_IFACE, 'WenloxAsked', '', 'aas', 'ret = self.wenlox_asked')


@dbus.service.method(MAIN_IFACE, in_signature='sa{sv}', out_signature='o', sender_keyword='sender')
def Screenshot(self, parent, options, sender):
    self.wenlox_asked.append([str(parent)] + sorted('%s=%s' % (key, value) for key, value in options.items()))
    token = str(options.get('handle_token', 'none'))
    path = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), token)
    self.AddObject(path, REQUEST, {}, [])
    results = {}
    if self.wenlox_response == 0:
        self.wenlox_taken += 1
        taken = os.path.join(self.wenlox_folder, 'Screenshot-%d.png' % self.wenlox_taken)
        shutil.copyfile(self.wenlox_picture, taken)
        results['uri'] = dbus.String('file://' + taken)
    mockobject.objects[path].EmitSignal(REQUEST, 'Response', 'ua{sv}',
                                        [dbus.UInt32(self.wenlox_response),
                                         dbus.Dictionary(results, signature='sv')])
    return dbus.ObjectPath(path)
