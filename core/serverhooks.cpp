/*
 * Publishes the server configuration in the global ConfigRecord and sends error reports to its
 * ErrorDir.
 */
#include "serverhooks.h"

#include "avglobal.h"
#include "errorreport.h"

#include <memory>

void StartServerServices() {
    createServerMutexes();
}

void CreateServerConfiguration(const QString& serverRoot) {
    ConfigRecord = std::make_unique<TGlobalVar>(serverRoot);
    setErrorReportFolder(ConfigRecord->ErrorDir);
}
