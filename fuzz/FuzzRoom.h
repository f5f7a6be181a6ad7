#pragma once

// A tiny root directory for the engine targets, made once per process in the
// scratch directory: "photo.jpg" (64 x 48), "data/", "simulations/", "work/",
// and with makeRoom the room "room" built from that photo by the creation
// engine (two textured surfaces and a keep area).

#include <filesystem>
#include <string>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "creation/Request.h"
#include "fuzz/FuzzTarget.h"

namespace fuzz {

struct FuzzRoot {
    std::string root = scratchDirectory() + "/root";
    std::string data = root + "/data";
    std::string simulations = root + "/simulations";
    std::string work = root + "/work";
    std::string photo = scratchDirectory() + "/photo.jpg";

    FuzzRoot() {
        for (const std::string& directory : {data, simulations, work}) {
            std::filesystem::create_directories(directory);
        }
        Image picture(64, 48, 3, false);
        for (unsigned i = 0; i < 64u * 48u * 3u; ++i) {
            picture.getData()[i] = static_cast<uint8_t>(40 + (i * 7) % 173);
        }
        getImageFile().save(picture, photo, 90);
    }

    // A create request for the photo with the given curves.
    std::string request(const std::string& curves) const {
        return "<create-request name=\"room\" image=\"" + photo +
               "\" width=\"64\" height=\"48\" thumbWidth=\"16\" thumbHeight=\"12\" rotate=\"0\">" +
               curves + "</create-request>";
    }

    // Builds data/room; whether it was built.
    bool makeRoom() const {
        const std::string text = request(
            "<curves><inclusion-curves>"
            "<curve><point x=\"0\" y=\"0\" /><point x=\"40\" y=\"0\" /><point x=\"40\" y=\"48\" />"
            "<point x=\"0\" y=\"48\" /></curve>"
            "<curve group=\"1\"><point x=\"40\" y=\"0\" /><point x=\"64\" y=\"0\" />"
            "<point x=\"64\" y=\"48\" /><point x=\"40\" y=\"48\" /></curve>"
            "</inclusion-curves><exclusion-curves>"
            "<curve><point x=\"10\" y=\"10\" /><point x=\"20\" y=\"10\" /><point x=\"20\" y=\"20\" />"
            "</curve></exclusion-curves><mat-curves>"
            "<curve><point x=\"0\" y=\"0\" /><point x=\"40\" y=\"0\" /><point x=\"40\" y=\"48\" />"
            "<point x=\"0\" y=\"48\" /></curve>"
            "<curve><point x=\"40\" y=\"0\" /><point x=\"64\" y=\"0\" /><point x=\"64\" y=\"48\" />"
            "<point x=\"40\" y=\"48\" /></curve>"
            "</mat-curves></curves>");
        Request request;
        request.init(root.c_str(), data.c_str(), "png", "jpg");
        request.getCreateName(text.c_str());
        return request.create(text.c_str(), 64, 48, 1.0f);
    }
};

}  // namespace fuzz
