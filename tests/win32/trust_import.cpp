// Test helper: adds a certificate (PEM or DER file) to the machine's ROOT
// store of the Wine prefix, as an administrator trusting a company CA would.
//   trust_import <certificate-file>
// Exit 0 when the certificate is in the store afterwards.

#include <windows.h>
// After windows.h, which it builds on.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trust_import <certificate-file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
    if (file.empty()) {
        std::fprintf(stderr, "trust_import: cannot read %s\n", argv[1]);
        return 1;
    }
    // PEM or DER: CRYPT_STRING_ANY takes either.
    DWORD size = 0;
    if (!::CryptStringToBinaryA(file.data(), static_cast<DWORD>(file.size()), CRYPT_STRING_ANY,
                                nullptr, &size, nullptr, nullptr)) {
        std::fprintf(stderr, "trust_import: %s is not a certificate\n", argv[1]);
        return 1;
    }
    std::vector<BYTE> der(size);
    ::CryptStringToBinaryA(file.data(), static_cast<DWORD>(file.size()), CRYPT_STRING_ANY,
                           der.data(), &size, nullptr, nullptr);
    HCERTSTORE store =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (!store) {
        std::fprintf(stderr, "trust_import: the ROOT store cannot be opened (%lu)\n",
                     ::GetLastError());
        return 1;
    }
    const BOOL added = ::CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = ::GetLastError();
    ::CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "trust_import: the certificate was not added (%lu)\n", error);
        return 1;
    }
    return 0;
}
