#include "serverhooks.h"

// The shared server configuration fills these in; until then they do nothing.
void StartServerServices() {}

void CreateServerConfiguration(const QString&) {}
