#pragma once

// A texture directory of a test room and a session on it, with the helpers
// that the catalogue merge's tests share.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "simulation/RoomFixture.h"
#include "simulation/SimuAccess.h"

class CatalogueFixture : public ::testing::Test {
protected:
    CatalogueFixture()
        : simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(), fx.workDir.c_str()) {}

    // Writes text as the file name of the texture directory.
    void write(const std::string& name, const std::string& text) const {
        RoomFixture::writeText(fx.textureDir + "/" + name, text);
    }
    // The bytes of the file name of the texture directory; empty when absent.
    std::string read(const std::string& name) const {
        std::ifstream in(fx.textureDir + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in the texture directory.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fx.textureDir)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    RoomFixture fx;
    SimuAccess simu;
};
