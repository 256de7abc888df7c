#pragma once
// OpenSSL's process-wide set-up, made before any other call into it (every
// code path that uses OpenSSL calls prepareOpenSsl first; it is cheap after
// the first call).
//
// On Windows OpenSSL reads no configuration file. Its default one lies in the
// folder compiled in from the build machine, a path without a drive, which on
// a user's machine names a folder on the current drive that any user can make:
// a file planted there could change the trust and the ciphers of every
// connection. Elsewhere the system's file (the administrator's policy) is read
// as OpenSSL reads it by default.
void prepareOpenSsl();
