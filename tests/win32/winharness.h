/*
 * Collects test functions at static initialisation and runs them from a main that calls runTests.
 * WIN_TEST defines a Registrar object whose constructor appends the function to the shared list in
 * tests(). A failing check goes through fail(), which prints and raises the shared counter but
 * does not throw; runTests zeroes that counter before a test and reads it afterwards to decide
 * pass or fail. So a test goes on after a failed CHECK, while REQUIRE leaves it with a plain
 * return.
 */
#pragma once
// A small self-contained test harness for the Windows test executables, which
// are cross-compiled and run under Wine, where GoogleTest is not built.
//
//   WIN_TEST(Name) { CHECK(...); CHECK_EQ(a, b); REQUIRE(...); }
//
// Run with test names as arguments to run only those (CTest runs one per call);
// with none, runs all. Prints one line per test and a closing
// "N passed, N failed"; the exit code is 1 when anything failed.

#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace winharness {

struct TestCase {
    const char* name;
    void (*body)();
};

// A function-local static is built on first use, so the list exists for a Registrar in any source
// file, whatever order their static objects are initialised in.
inline std::vector<TestCase>& tests() {
    static std::vector<TestCase> all;
    return all;
}

inline int& currentFailures() {
    static int count = 0;
    return count;
}

struct Registrar {
    Registrar(const char* name, void (*body)()) { tests().push_back({name, body}); }
};

// Flushed at once, so the message is not lost in the buffer if the test then crashes the process.
inline void fail(const char* file, int line, const std::string& what) {
    std::printf("  %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stdout);
    ++currentFailures();
}

// Printable form of a value in a failure message.
template <class T> std::string describe(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
// Escapes whatever is not printable ASCII, so "a" plus a newline shows as "a\x0a". The unsigned
// char matters: a signed byte E9 would be widened to ffffffe9 and cut off by the buffer.
inline std::string describe(const std::string& value) {
    std::string out = "\"";
    for (const unsigned char c : value) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out + "\"";
}
// Handles wide and UTF-16 strings; std::string prefers the non-template overload above. Works per
// code unit, so a UTF-16 surrogate pair shows as two escapes.
template <class Char> std::string describe(const std::basic_string<Char>& value) {
    std::string out = "u\"";
    for (const Char c : value) {
        const auto code = static_cast<unsigned>(c);
        if (code >= 0x20 && code < 0x7F && c != Char('"') && c != Char('\\')) {
            out += static_cast<char>(code);
        } else {
            char buffer[12];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
            out += buffer;
        }
    }
    return out + "\"";
}

template <class A, class B>
void checkEqual(const A& a, const B& b, const char* as, const char* bs, const char* file,
                int line) {
    if (!(a == b))
        fail(file, line,
             std::string("CHECK_EQ(") + as + ", " + bs + "): " + describe(a) +
                 " != " + describe(b));
}

inline int runTests(const std::vector<std::string>& selected) {
    int passed = 0;
    int failed = 0;
    for (const TestCase& test : tests()) {
        bool chosen = selected.empty();
        for (const auto& name : selected)
            chosen = chosen || name == test.name;
        if (!chosen)
            continue;
        currentFailures() = 0;
        // An exception becomes a failure of this test, and the run goes on with the next. The
        // place printed is this handler, not where it was thrown.
        try {
            test.body();
        } catch (const std::exception& e) {
            fail(__FILE__, __LINE__, std::string("exception: ") + e.what());
        } catch (...) {
            fail(__FILE__, __LINE__, "unknown exception");
        }
        const bool ok = currentFailures() == 0;
        std::printf("[%s] %s\n", ok ? "  OK  " : " FAIL ", test.name);
        std::fflush(stdout);
        (ok ? passed : failed) += 1;
    }
    // A name that matches nothing counts as a failure. Otherwise a misspelt name would run no test
    // and still exit with 0.
    for (const auto& name : selected) {
        bool known = false;
        for (const TestCase& test : tests())
            known = known || name == test.name;
        if (!known) {
            std::printf("[ FAIL ] %s: no such test\n", name.c_str());
            ++failed;
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace winharness

// The function is declared first because the registrar needs its address before the body, which
// follows the macro, is seen.
#define WIN_TEST(name)                                                                             \
    static void name();                                                                            \
    static const ::winharness::Registrar name##Registrar(#name, name);                             \
    static void name()

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::winharness::fail(__FILE__, __LINE__, "CHECK(" #cond ") failed");                     \
    } while (0)

// The return leaves just the enclosing function, which must return void; inside a lambda or helper
// the test itself carries on.
#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            ::winharness::fail(__FILE__, __LINE__, "REQUIRE(" #cond ") failed");                   \
            return;                                                                                \
        }                                                                                          \
    } while (0)

#define CHECK_EQ(a, b) ::winharness::checkEqual((a), (b), #a, #b, __FILE__, __LINE__)
