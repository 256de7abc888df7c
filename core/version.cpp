/*
 * Gives callers the build's FAXDESK_VERSION macro as a QString.
 */
#include "version.h"

QString faxdeskVersion() {
    return QStringLiteral(FAXDESK_VERSION);
}
