#pragma once
// Start-up steps of the shared server configuration, called by the program
// entry in this order: StartServerServices (the two shared server mutexes are
// created), then, once the server root is known and its folders exist,
// CreateServerConfiguration.

#include <QString>

void StartServerServices();
void CreateServerConfiguration(const QString& serverRoot);
