#pragma once
// One logging category per subsystem. All are off below warnings by default;
// switch them on with QT_LOGGING_RULES, e.g. "faxdesk.*=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcInstance)    // faxdesk.instance: single-instance hand-off
Q_DECLARE_LOGGING_CATEGORY(lcIntake)      // faxdesk.intake: print-job intake
Q_DECLARE_LOGGING_CATEGORY(lcSettings)    // faxdesk.settings: ini files and settings
Q_DECLARE_LOGGING_CATEGORY(lcTranslation) // faxdesk.translation: translation file
Q_DECLARE_LOGGING_CATEGORY(lcConfig)      // faxdesk.config: server configuration, error reports
Q_DECLARE_LOGGING_CATEGORY(lcImage)       // faxdesk.image: fax image conversion
Q_DECLARE_LOGGING_CATEGORY(lcSend)        // faxdesk.send: send exchange
Q_DECLARE_LOGGING_CATEGORY(lcPoll)        // faxdesk.poll: status polling
Q_DECLARE_LOGGING_CATEGORY(lcStore)       // faxdesk.store: fax record store
Q_DECLARE_LOGGING_CATEGORY(lcCover)       // faxdesk.cover: cover pages
Q_DECLARE_LOGGING_CATEGORY(lcContacts)    // faxdesk.contacts: address book
Q_DECLARE_LOGGING_CATEGORY(lcStartup)     // faxdesk.startup: start-up and shutdown
