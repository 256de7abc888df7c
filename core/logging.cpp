/*
 * Defines the categories the program's code logs to, each with QtWarningMsg as its threshold, so
 * that info and debug lines, such as "loading" in LoadTranslation, stay hidden until a logging
 * rule enables them.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcInstance, "faxdesk.instance", QtWarningMsg)
Q_LOGGING_CATEGORY(lcIntake, "faxdesk.intake", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "faxdesk.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTranslation, "faxdesk.translation", QtWarningMsg)
Q_LOGGING_CATEGORY(lcConfig, "faxdesk.config", QtWarningMsg)
Q_LOGGING_CATEGORY(lcImage, "faxdesk.image", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSend, "faxdesk.send", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPoll, "faxdesk.poll", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "faxdesk.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCover, "faxdesk.cover", QtWarningMsg)
Q_LOGGING_CATEGORY(lcContacts, "faxdesk.contacts", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStartup, "faxdesk.startup", QtWarningMsg)
