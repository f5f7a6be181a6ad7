/*
 * Starts `roomtint serve` as a child process for gtest cases and gives them loopback sockets to
 * probe it. SetUp makes a private base directory holding the program's root and TMPDIR. serve()
 * spawns the program there with stdout and stderr sent to files in base, then polls for the token
 * file and reads the token and port from it. end() sends SIGTERM and collects the exit status and
 * peak resident size; TearDown kills a child still running and removes base. connectTo, sendAll
 * and receive work on raw sockets, so tests can send partial or idle requests that an HTTP client
 * library would not send.
 */
#pragma once

// `roomtint serve` as a process for the tests: the program in a private root
// with a private TMPDIR, and raw loopback sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/TestFiles.h"

// Declared here so serve() can copy the test's own environment into the child's.
extern char** environ;

namespace servetest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hosttest::readFile;
using hosttest::writeFile;

// A loopback TCP connection to `port`; -1 when it cannot be made.
inline int connectTo(int port) {
    // SOCK_CLOEXEC keeps this socket from being inherited by a program that posix_spawn starts
    // later.
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() leaves sock at -1, which skips connect and is returned as it is; a refused
    // connect closes the socket and also yields -1.
    if (sock >= 0 && connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

inline bool sendAll(int sock, const std::string& text) {
    // One send call with MSG_NOSIGNAL: a peer that has closed gives an error instead of SIGPIPE
    // ending the test, and a partial send counts as a failure rather than being retried.
    return send(sock, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// What arrives on sock within `timeout`, until one of `markers` has arrived or the
// peer closes; `closed` says whether it did.
inline std::string receive(int sock, std::chrono::milliseconds timeout, bool& closed,
                           const std::vector<std::string>& markers = {}) {
    std::string text;
    closed = false;
    // One deadline for the whole call, so each poll waits only for the time left; a marker that
    // never comes ends the call at timeout with whatever arrived.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd fd{sock, POLLIN, 0};
        // A negative time left is clamped to 0 so poll returns at once; with a timeout of 0 this
        // only checks for data already waiting. A poll error ends the call like a timeout.
        if (poll(&fd, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
            return text;
        }
        char buffer[4096];
        const ssize_t count = recv(sock, buffer, sizeof buffer, 0);
        // recv returns 0 on an orderly close by the peer; an error is reported as closed too.
        if (count <= 0) {
            closed = true;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        // Markers are searched in all the text so far, so a marker split across two recv calls is
        // still found.
        for (const std::string& marker : markers) {
            if (text.find(marker) != std::string::npos) {
                return text;
            }
        }
    }
}

// `roomtint serve` in a private root, with a private TMPDIR.
class ServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so pattern ends up naming the created directory.
        std::string pattern = fs::temp_directory_path().string() + "/serve-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // canonical resolves links in the temporary directory's path, so base and everything built
        // from it holds no symbolic links.
        base = fs::canonical(pattern).string();
        root = base + "/root";
        temporary = base + "/tmp";
        // Only a path: SetUp does not create work, and tests that need it make it themselves.
        work = temporary + "/roomtint";
        fs::create_directories(root);
        // mkdir fails if the directory exists already, and mode 0700 keeps TMPDIR private to the
        // user.
        ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    }
    void TearDown() override {
        // child stays -1 unless serve() started it and end() has not reaped it, so only a program
        // still running is killed and waited on.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // Starts the program and waits for its token file.
    void serve() {
        const std::string tokenFile = base + "/token";
        // With --port 0 the program chooses the port; the actual port comes back through the token
        // file.
        std::vector<std::string> words = {ROOMTINT_BINARY, "-C", root,           "serve",
                                          "--port",        "0",  "--token-file", tokenFile};
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        // AddressSanitizer's quarantine of freed memory (256 MB by default)
        // would count in the program's peak resident size: kept small.
        std::vector<std::string> environment = {"TMPDIR=" + temporary};
        std::string asanOptions = "ASAN_OPTIONS=quarantine_size_mb=16";
        // The test's environment is passed on except TMPDIR, which is replaced. An existing
        // ASAN_OPTIONS gets the quarantine setting appended, e.g. ASAN_OPTIONS=detect_leaks=0
        // becomes ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
                asanOptions = entry + ":quarantine_size_mb=16";
            } else if (entry.rfind("TMPDIR=", 0) != 0) {
                environment.push_back(entry);
            }
        }
        environment.push_back(asanOptions);
        std::vector<char*> envp;
        for (std::string& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The program's stdout and stderr go to base/out and base/err; err is printed with the
        // failed assertions below.
        posix_spawn_file_actions_addopen(&actions, 1, (base + "/out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (base + "/err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Polls every 20 ms for up to 60 s. The WNOHANG check fails the test as soon as the
        // program has exited without writing the token file.
        for (int waited = 0; !fs::exists(tokenFile); waited += 20) {
            ASSERT_LT(waited, 60000) << readFile(base + "/err");
            ASSERT_EQ(waitpid(child, nullptr, WNOHANG), 0) << readFile(base + "/err");
            std::this_thread::sleep_for(20ms);
        }
        // Each line is key=value. The port is the text after the last colon of origin, e.g. an
        // origin ending in :41234 gives port 41234.
        std::istringstream lines(readFile(tokenFile));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t equals = line.find('=');
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
        token = fields["token"];
        port = std::stoi(fields["origin"].substr(fields["origin"].rfind(':') + 1));
    }

    // Ends the program with SIGTERM, which it must obey within 20 s; its exit
    // status and peak resident size (KiB).
    void end(int& status, long& peakKiB) {
        // wait4 with WNOHANG is polled every 20 ms for up to 20 s, so a program that ignores
        // SIGTERM fails the test instead of hanging it; wait4 also fills usage with the child's
        // resource use.
        kill(child, SIGTERM);
        rusage usage{};
        int waitStatus = 0;
        pid_t ended = 0;
        for (int waited = 0; ended == 0 && waited < 20000; waited += 20) {
            ended = wait4(child, &waitStatus, WNOHANG, &usage);
            if (ended == 0) {
                std::this_thread::sleep_for(20ms);
            }
        }
        ASSERT_EQ(ended, child) << "roomtint serve did not end on SIGTERM";
        // Reset so that TearDown does not kill or wait on a pid that has already been reaped.
        child = -1;
        // A program ended by a signal reports -1 rather than an exit code.
        status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
        // On Linux ru_maxrss is in kilobytes.
        peakKiB = usage.ru_maxrss;
    }

    // A new client on each call, with the same number of seconds for connecting and reading, so a
    // stalled bridge fails the request within readSeconds.
    std::unique_ptr<httplib::Client> client(int readSeconds = 10) const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_read_timeout(readSeconds, 0);
        c->set_connection_timeout(readSeconds, 0);
        return c;
    }
    httplib::Headers withToken() const { return {{"X-Roomtint-Token", token}}; }
    std::string request(const std::string& path) const {
        // A raw GET that carries the token, for tests that send it over connectTo sockets; the
        // empty line ends the head.
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nX-Roomtint-Token: " + token + "\r\n\r\n";
    }

    std::string base;
    std::string root;
    std::string temporary;
    std::string work;
    pid_t child = -1;
    std::map<std::string, std::string> fields;
    std::string token;
    int port = 0;
};

}  // namespace servetest
