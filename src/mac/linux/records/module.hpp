// The module that carries this build's calendar, contact, note and mail stores over the desktop's shared
// store, Evolution Data Server, and its mail library, Camel, and the photo library over Shotwell's (read with
// SQLite, which those libraries bring too): libecal, libebook and libcamel bring some sixty shared libraries
// with them, so the program loads them only when a records act first needs one (mac/linux/event_store.cpp,
// contact_store.cpp, note_store.cpp, mail_store.cpp, photo_library.cpp). A program that links the
// module's sources in (the desktop tests) is served by them directly. Each entry hands out a new service the
// caller owns.
#pragma once

#include "mac/contact_store.hpp"
#include "mac/event_store.hpp"
#include "mac/mail_store.hpp"
#include "mac/note_store.hpp"
#include "mac/photo_library.hpp"

extern "C" {
mac::EventStore* wenlox_records_event_store();
mac::ContactStore* wenlox_records_contact_store();
mac::NoteStore* wenlox_records_note_store();
mac::MailStore* wenlox_records_mail_store();
mac::PhotoLibrary* wenlox_records_photo_library();
}
