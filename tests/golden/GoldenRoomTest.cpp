// Golden hashes: a fixed room built through the creation facade and rendered
// through the simulation facade. Every file of the room data set, the create
// log and two renders are pinned by their SHA-256, so that a change that moves
// a single byte of an output shows here. A hash is only updated when the
// change of output is intended and reviewed.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Image.h"
#include "common/ImageCodec.h"
#include "creation/Request.h"
#include "simulation/Simu.h"
#include "support/Files.h"
#include "support/Pictures.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The SHA-256 of bytes as 64 lowercase hex digits.
std::string sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

// The bytes of a file the room must have.
std::string readFile(const std::string& path) {
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    return support::readFile(path);
}

// The rectangle as a curve element with the given attributes.
std::string rectangle(int x0, int y0, int x1, int y1, const std::string& attributes = "") {
    const auto point = [](int x, int y) {
        return "<point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" />";
    };
    return "<curve" + attributes + ">" + point(x0, y0) + point(x1, y0) + point(x1, y1) +
           point(x0, y1) + "</curve>";
}

// The quadrilateral (x0,y0) (x1,y1) (x2,y2) (x3,y3) as a curve element.
std::string quad(const std::vector<std::pair<int, int>>& points) {
    std::string xml = "<curve>";
    for (const auto& [x, y] : points) {
        xml += "<point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" />";
    }
    return xml + "</curve>";
}

// The PNG file without its tIME chunk (the time it was written); every other
// byte stays. Fails the test when the file is not a well-formed PNG chunk list
// or has no tIME chunk.
std::string withoutPngTime(const std::string& png) {
    static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    EXPECT_EQ(png.substr(0, kSignature.size()), kSignature);
    std::string kept = png.substr(0, kSignature.size());
    bool timed = false;
    for (std::size_t at = kSignature.size(); at < png.size();) {
        if (png.size() - at < 12) {
            ADD_FAILURE() << "truncated chunk";
            return kept;
        }
        const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(uint8_t(png[i])); };
        const uint32_t length =
            byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        const std::size_t size = 12 + static_cast<std::size_t>(length);
        if (png.compare(at + 4, 4, "tIME") == 0) {
            timed = true;
        } else {
            kept += png.substr(at, size);
        }
        at += size;
    }
    EXPECT_TRUE(timed);
    return kept;
}

// A file of the room as it is hashed: PNG files without their time, texts
// with the run's temporary directory as "BASE".
std::string comparable(const std::string& name, std::string bytes, const std::string& base) {
    if (name.ends_with(".png")) {
        return withoutPngTime(bytes);
    }
    if (name.ends_with(".xml")) {
        for (std::size_t at; (at = bytes.find(base)) != std::string::npos;) {
            bytes.replace(at, base.size(), "BASE");
        }
    }
    return bytes;
}

// The create log with its timings (which change from run to run) as "T": a
// number ([0-9][0-9.e+-]*) followed by "s)", or after "Elapsed time : " and
// followed by "s". (Scanned by hand: <regex> trips GCC 12's
// maybe-uninitialized warning in the sanitizer build.)
std::string withoutTimings(const std::string& log) {
    const auto inNumber = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == '+' ||
               c == '-';
    };
    static constexpr std::string_view kElapsed = "Elapsed time : ";
    std::string out;
    std::size_t at = 0;
    while (at < log.size()) {
        if (!std::isdigit(static_cast<unsigned char>(log[at]))) {
            out += log[at++];
            continue;
        }
        std::size_t end = at + 1;
        while (end < log.size() && inNumber(log[end])) {
            ++end;
        }
        const std::string_view rest = std::string_view(log).substr(end);
        const bool elapsed = out.size() >= kElapsed.size() &&
                             out.compare(out.size() - kElapsed.size(), kElapsed.size(), kElapsed) == 0;
        const bool timing = rest.substr(0, 2) == "s)" || (elapsed && rest.substr(0, 1) == "s");
        out += timing ? std::string("T") : log.substr(at, end - at);
        at = end;
    }
    return out;
}

class GoldenRoom : public testing::Test {
protected:
    void SetUp() override {
        base = temp.string();
        root = base + "/root";
        for (const char* dir : {"root/data", "root/simulations", "root/textures/WOOD01",
                                "root/current_project", "root/projects", "work"}) {
            fs::create_directories(base + "/" + dir);
        }
        // A photo with gradients, a lit patch and a dark corner, so that the
        // shadow map and the masks' edges have something to follow.
        Image photo(1000, 750, 3, false);
        for (unsigned y = 0; y < 750; ++y) {
            for (unsigned x = 0; x < 1000; ++x) {
                uint8_t* pixel = photo.getData() + (y * 1000 + x) * 3;
                const bool lit = x > 560 && x < 720 && y > 120 && y < 300;
                const bool dark = x < 180 && y > 560;
                pixel[0] = static_cast<uint8_t>(lit ? 250 : dark ? 20 + x % 13 : 80 + x % 100);
                pixel[1] = static_cast<uint8_t>(lit ? 240 : dark ? 25 : 60 + (y * 7) % 120);
                pixel[2] = static_cast<uint8_t>(lit ? 220 : 140 + ((x + y) % 37));
            }
        }
        photoPath = base + "/photo.jpg";
        ASSERT_TRUE(support::writeJpegFile(photo, photoPath, 90));

        Image wood(16, 8, 3, false);
        for (unsigned i = 0; i < 16 * 8 * 3; ++i) {
            wood.getData()[i] = static_cast<uint8_t>((i * 37) % 251);
        }
        ASSERT_TRUE(support::writeJpegFile(wood, root + "/textures/WOOD01/WOOD01.jpg", 90));
        support::writeFile(root + "/textures/WOOD01/WOOD01.xml",
                           "<texture version=\"1.1\" dimX=\"1\" dimY=\"1\" />");
    }

    // Three surfaces (the second paint-only, the third in a group, the first
    // seen in perspective) and one area cut out.
    std::string createRequest() const {
        return "<create-request name=\"golden\" image=\"" + photoPath +
               "\" width=\"1000\" height=\"750\" thumbWidth=\"120\" thumbHeight=\"90\" "
               "rotate=\"0\"><curves><inclusion-curves>" +
               quad({{20, 40}, {300, 20}, {300, 600}, {20, 700}}) +
               rectangle(320, 20, 500, 580, " paint=\"true\"") +
               rectangle(520, 20, 780, 580, " group=\"1\"") +
               "</inclusion-curves><exclusion-curves>" + rectangle(100, 100, 150, 150) +
               "</exclusion-curves><mat-curves>" +
               quad({{40, 60}, {280, 40}, {280, 580}, {40, 660}}) + "<curve />" +
               rectangle(520, 20, 780, 580) + "</mat-curves></curves></create-request>";
    }

    TempDir temp{"golden-room"};
    std::string base;
    std::string root;
    std::string photoPath;
};

// The room data set, the create log and two renders, hash by hash.
TEST_F(GoldenRoom, BuildsAndRendersByteForByte) {
    const std::string data = root + "/data";
    {
        Request request;
        request.init(root.c_str(), data.c_str(), "png", "jpg");
        const std::string text = createRequest();
        ASSERT_NE(request.getCreateName(text.c_str()), nullptr);
        testing::internal::CaptureStderr();
        const bool created = request.create(text.c_str(), 800, 600, 1.0f);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(created) << log;
        EXPECT_EQ(sha256(withoutTimings(log)),
                  "994b84ab3dc8c123b56241b90adcf2a2c543c48863f06f9c92db2a9bdbd6c163")
            << withoutTimings(log);
    }

    const std::vector<std::pair<const char*, const char*>> files = {
        {"room.jpg", "387bad1472047f30893374d42174d4858eafa883d31f3ec275a849da94fa2277"},
        {"thumb.jpg", "7185c3d55102e8a3a124600c5f2ac216fe00379d69161c78d3ea30d18fa5c516"},
        {"groups.xml", "73c5379fede304abc5dd873f202782f585d78c0f3cd42da5fa62cfbaaeb96a42"},
        {"curves.xml", "8044f91408863258e173b4654eea5b0f3244b9f978cbb0abe6bd989661d41377"},
        {"mask/exclude.png", "575efdbcb8709845d56ccb86d16b49b3bfb49f78714ee3419ccde2bdbd152e82"},
        {"mask/mask0.png", "9a87c37dbdae52dcf1380a58de7524c7068089af3cef7d1f99d36064dc77ba6c"},
        {"mask/mask1.png", "c8b170d0bc2aac4253c92ea3f4ab85c5102bbe856c5e9846d74e51c124f09c6b"},
        {"mask/mask2.png", "1f9e6768efc97f09cb6f5537d6a17323e6603a4c51f7c5b90037311e61fb0783"},
        {"shadowmap/shadowmap.png",
         "436f8e5f5d48c6f50d55120b2f2c2c1ac5b7d3dedd3e1b6e3a7005a8b00d719c"},
        {"uv/uv0.bin", "7eeb8151edc5a120ffef4920993835a7f2418b0acb0a2ee36068315c6ddcaa87"},
        {"uv/uv2.bin", "1caf2fc4fb1fcbe0d50127adda98ae31c7b44db2570ec6f6b865e5f613f6246b"},
    };
    std::vector<std::string> present;
    for (const auto& entry : fs::recursive_directory_iterator(data + "/golden")) {
        if (entry.is_regular_file()) {
            present.push_back(fs::relative(entry.path(), data + "/golden").string());
        }
    }
    EXPECT_EQ(present.size(), files.size());
    for (const auto& [name, hash] : files) {
        EXPECT_EQ(sha256(comparable(name, readFile(data + "/golden/" + name), base)), hash) << name;
    }

    const std::string work = base + "/work";
    Simu simu((root + "/simulations").c_str(), data.c_str(), (root + "/textures").c_str(),
              work.c_str());
    const std::vector<std::pair<std::string, std::pair<const char*, const char*>>> renders = {
        {"<render-packet room=\"golden\" material=\"16711680\" x=\"200\" y=\"300\" />",
         {"fb3910dddbc18efd275436d1bdf18f0ad39cf19c981574df52ebf34696ac6d63",
          "986cf1492d0f19e000d25e9f1a118f1198d2a9215e5af23f05fcfa022e92d88b"}},
        {"<render-packet room=\"golden\" material=\"WOOD01\" x=\"600\" y=\"300\" />",
         {"e947f9e2769141e4e99a04f92446d81242b8275c2fe8b27c4d4c9deb0c0377ad",
          "d9b8a74af144f50b3509c9c2c91be7e6c80efb3bb3dd451c9873e2b7ad979feb"}},
    };
    for (const auto& [packet, hashes] : renders) {
        SCOPED_TRACE(packet);
        std::vector<char> reply(4096);
        ASSERT_TRUE(simu.request(packet.c_str(), reply.data(), reply.size())) << reply.data();
        ASSERT_NE(simu.getRender(), nullptr);
        const Image& render = *simu.getRender();
        const std::string pixels(
            reinterpret_cast<const char*>(render.getData()),
            static_cast<std::size_t>(render.getWidth()) * render.getHeight() * render.getDepth());
        EXPECT_EQ(sha256(pixels), hashes.first) << "render pixels";
        EXPECT_EQ(sha256(readFile(work + "/render.jpg")), hashes.second) << "render.jpg";
    }
}

}  // namespace
