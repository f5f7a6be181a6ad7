// `roomtint serve` as a process on 127.0.0.1 under load from hostile or
// careless clients, and what it leaves in its work directory.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/browser/ServeFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hosttest::readFile;
using hosttest::writeFile;
using servetest::connectTo;
using servetest::receive;
using servetest::sendAll;
using servetest::ServeTest;

// Clients that send their request a byte at a time, or nothing at all, neither
// make the bridge deaf to the page nor keep their connection for long.
TEST_F(ServeTest, StaysAnsweringWhileClientsHoldConnections) {
    serve();
    struct Case {
        const char* label;
        std::string first;  // sent at once
        bool drip;          // then one more header byte every 300 ms
    };
    const Case cases[] = {
        {"slow headers", "G", true},
        {"idle after connecting", "", false},
        {"idle after a request", request("/events-none"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<int> held;
        for (int i = 0; i < 40; ++i) {
            const int sock = connectTo(port);
            ASSERT_GE(sock, 0);
            if (!c.first.empty()) {
                sendAll(sock, c.first);
            }
            held.push_back(sock);
        }
        const std::string header = "ET / HTTP/1.1\r\nX-Padding: ";
        std::size_t dripped = 0;
        const auto drip = [&] {
            for (const int sock : held) {
                if (sock >= 0) {
                    sendAll(sock, std::string(1, header[dripped % header.size()]));
                }
            }
            ++dripped;
        };
        // The page is answered at once, again and again.
        for (int i = 0; i < 5; ++i) {
            if (c.drip) {
                drip();
            }
            const httplib::Result res =
                client(3)->Post("/command", withToken(), R"({"name": "exec"})", "application/json");
            ASSERT_TRUE(res) << "the bridge did not answer: " << httplib::to_string(res.error());
            EXPECT_EQ(res->status, 200);
            std::this_thread::sleep_for(300ms);
        }
        // Within the deadlines (5 s for a request's head, 5 s idle) the bridge
        // lets every held connection go.
        std::size_t closed = 0;
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (closed < held.size() && std::chrono::steady_clock::now() < until) {
            if (c.drip) {
                drip();
            }
            for (int& sock : held) {
                bool ended = false;
                if (sock >= 0) {
                    receive(sock, 0ms, ended);  // an answer, then the end
                }
                if (ended) {
                    close(sock);
                    sock = -1;
                    ++closed;
                }
            }
            std::this_thread::sleep_for(300ms);
        }
        EXPECT_EQ(closed, held.size());
        for (const int sock : held) {
            if (sock >= 0) {
                close(sock);
            }
        }
    }
    int status = 0;
    long peak = 0;
    end(status, peak);
    EXPECT_EQ(status, 0) << readFile(base + "/err");
}

// Event streams beyond the bound are refused with 503, and the bridge still
// answers commands with the streams open.
TEST_F(ServeTest, BoundsTheEventStreams) {
    serve();
    std::vector<int> streams;
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        const int sock = connectTo(port);
        ASSERT_GE(sock, 0);
        ASSERT_TRUE(sendAll(sock, request("/events?page=tab" + std::to_string(i))));
        bool closed = false;
        const std::string head = receive(sock, 3000ms, closed, {"connected\n\n", "}"});
        if (head.rfind("HTTP/1.1 200", 0) == 0) {
            EXPECT_NE(head.find(": connected"), std::string::npos) << head;
            streams.push_back(sock);
        } else {
            EXPECT_EQ(head.rfind("HTTP/1.1 503", 0), 0u) << head;
            EXPECT_NE(head.find("too many event streams"), std::string::npos) << head;
            ++refused;
            close(sock);
        }
    }
    EXPECT_EQ(streams.size(), 12u);
    EXPECT_EQ(refused, 8);
    const httplib::Result res =
        client(3)->Post("/command", withToken(), R"({"name": "exec"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // A stream that ends makes room for another.
    close(streams.back());
    streams.pop_back();
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 20; ++i) {
        const int sock = connectTo(port);
        sendAll(sock, request("/events?page=again"));
        bool closed = false;
        const std::string head = receive(sock, 3000ms, closed, {"connected\n\n", "}"});
        if (head.rfind("HTTP/1.1 200", 0) == 0) {
            streams.push_back(sock);
            break;
        }
        close(sock);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(streams.size(), 12u);
    for (const int sock : streams) {
        close(sock);
    }
    int status = 0;
    long peak = 0;
    end(status, peak);
    EXPECT_EQ(status, 0) << readFile(base + "/err");
}

// Sixteen clients that ask for a large picture and do not read it cost the
// bridge little memory: the picture is sent from the file as it is read.
TEST_F(ServeTest, SendsLargePicturesWithoutHoldingThem) {
    constexpr std::size_t kPicture = 48u << 20;
    const std::string picture = root + "/big.jpg";
    {
        const int fd = open(picture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "\xff\xd8\xff\xe0", 4), 4);
        ASSERT_EQ(ftruncate(fd, kPicture), 0);  // sparse: no disk space taken
        close(fd);
    }
    serve();
    std::vector<int> readers;
    for (int i = 0; i < 16; ++i) {
        const int sock = connectTo(port);
        ASSERT_GE(sock, 0);
        ASSERT_TRUE(sendAll(sock, request("/file?path=big.jpg")));
        readers.push_back(sock);
    }
    for (const int sock : readers) {
        char head[64];
        pollfd fd{sock, POLLIN, 0};
        ASSERT_GT(poll(&fd, 1, 10000), 0);
        const ssize_t count = recv(sock, head, sizeof head, 0);
        ASSERT_GT(count, 12);
        EXPECT_EQ(std::string(head, 12), "HTTP/1.1 200");
    }
    // One reader reads it all, byte for byte in size.
    const httplib::Result whole = client(30)->Get(("/file?path=big.jpg&token=" + token).c_str());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body.size(), kPicture);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "image/jpeg");
    // Beyond the cap: refused.
    {
        const int fd = open((root + "/huge.jpg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(write(fd, "\xff\xd8\xff\xe0", 4), 4);
        ASSERT_EQ(ftruncate(fd, (64 << 20) + 1), 0);
        close(fd);
    }
    const httplib::Result huge = client()->Get(("/file?path=huge.jpg&token=" + token).c_str());
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 403);
    int status = 0;
    long peakKiB = 0;
    end(status, peakKiB);
    for (const int sock : readers) {
        close(sock);
    }
    EXPECT_EQ(status, 0) << readFile(base + "/err");
    // Sixteen pictures held whole would be 768 MiB.
    EXPECT_LT(peakKiB, 300L * 1024) << "peak resident size " << peakKiB << " KiB";
    RecordProperty("peakKiB", static_cast<int>(peakKiB));
}

// A picture swapped for a FIFO between the bridge's checks and its reading
// never blocks a worker: every request is answered and SIGTERM ends the host.
TEST_F(ServeTest, NeverWaitsOnAFifoSwappedForAPicture) {
    const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(1000, 'j');
    writeFile(root + "/swap.jpg", jpeg);
    serve();
    std::atomic<bool> swapping{true};
    std::thread swapper([&] {
        while (swapping) {
            writeFile(root + "/regular.tmp", jpeg);
            rename((root + "/regular.tmp").c_str(), (root + "/swap.jpg").c_str());
            mkfifo((root + "/fifo.tmp").c_str(), 0600);
            rename((root + "/fifo.tmp").c_str(), (root + "/swap.jpg").c_str());
        }
    });
    int answered = 0;
    int unanswered = 0;
    for (int i = 0; i < 300; ++i) {
        const httplib::Result res = client(3)->Get(("/file?path=swap.jpg&token=" + token).c_str());
        if (!res) {
            ++unanswered;
        } else {
            ++answered;
            EXPECT_TRUE(res->status == 200 || res->status == 403) << res->status;
            if (res->status == 200) {
                EXPECT_EQ(res->body, jpeg);
            }
        }
    }
    swapping = false;
    swapper.join();
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(answered, 300);
    int status = 0;
    long peak = 0;
    end(status, peak);
    EXPECT_EQ(status, 0) << readFile(base + "/err");
}

// Uploaded pictures that no project refers to are removed when the host ends,
// and those older than a day when it starts; nothing else is touched.
TEST_F(ServeTest, RemovesUploadedPicturesNoProjectRefersTo) {
    fs::create_directories(work);
    fs::create_directories(root + "/projects");
    const std::time_t twoDaysAgo = std::time(nullptr) - 2 * 24 * 3600;
    struct File {
        std::string name;
        bool old;
        bool keptAtStart;
        bool keptAtEnd;
    };
    const File files[] = {
        {"picture-aaaaaa.jpg", true, false, false}, {"picture-bbbbbb.jpg", false, true, false},
        {"picture-cccccc.jpg", true, true, true},   // named by a project
        {"picture-dddddd.jpg", false, true, true},  // named by a project
        {"render.jpg", true, true, true},           {"picture-eeeeee.png", true, true, true},
        {"picture-ffffff-x.jpg", true, true, true},
    };
    for (const File& f : files) {
        writeFile(work + "/" + f.name, "\xff\xd8\xff");
        if (f.old) {
            const timespec times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (work + "/" + f.name).c_str(), times, 0), 0);
        }
    }
    writeFile(root + "/projects/p.xml", "<crea image=\"" + work + "/picture-cccccc.jpg\" />");
    fs::create_directories(root + "/current_project");
    writeFile(root + "/current_project/q.xml", "<x image=\"picture-dddddd.jpg\" />");
    serve();
    for (const File& f : files) {
        EXPECT_EQ(fs::exists(work + "/" + f.name), f.keptAtStart) << f.name;
    }
    const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(100, 'j');
    const httplib::Result upload = client()->Post("/upload", withToken(), jpeg, "image/jpeg");
    ASSERT_TRUE(upload);
    ASSERT_EQ(upload->status, 200) << upload->body;
    int status = 0;
    long peak = 0;
    end(status, peak);
    EXPECT_EQ(status, 0) << readFile(base + "/err");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(work)) {
        left.push_back(entry.path().filename().string());
    }
    for (const File& f : files) {
        EXPECT_EQ(fs::exists(work + "/" + f.name), f.keptAtEnd) << f.name;
    }
    for (const std::string& name : left) {
        EXPECT_TRUE(name.rfind("picture-", 0) != 0 || name == "picture-cccccc.jpg" ||
                    name == "picture-dddddd.jpg" || name == "picture-eeeeee.png" ||
                    name == "picture-ffffff-x.jpg")
            << name << " was left";
    }
}

}  // namespace
