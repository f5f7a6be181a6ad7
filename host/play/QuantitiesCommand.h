#pragma once

#include <string>
#include <vector>

// `roomtint quantities`: each surface's area in square metres and what the
// materials of a simulation (or of the room's preset) take, through the same
// engine commands a player sends ("simu load", "simu load init",
// "simu quantities").

struct QuantitiesOptions {
    std::string room;
    std::string simulation;  // --simulation NAME
    bool preset = false;     // --preset
    std::string height;      // --height METRES, as given; empty: the kept scale
    bool json = false;       // --json: the JSON object instead of a table
};

// Reads the words after the subcommand; false with the reason in `why`.
bool parseQuantitiesOptions(const std::vector<std::string>& words, QuantitiesOptions& options,
                            std::string& why);

// Answers on standard output: 0; 1 after a line on standard error when the
// room (or its simulation) cannot be had.
int printQuantities(const QuantitiesOptions& options);

// The engine's answer reduced to the command's JSON object: "room", "scale"
// and, per surface, "index", "kind", "face_area_m2", "area_m2",
// "cut_by_photo_edge", "material" and "quantity".
std::string quantitiesJson(const std::string& engineJson);
