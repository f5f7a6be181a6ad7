#pragma once

// `roomtint rooms` and `roomtint materials`: what `roomtint render` can be
// given, read from the root directory (the current directory) after the
// host's start-up, which merges the catalogue's packs. Each run works in a
// private work directory, as a render does.

// The rooms of the data directory that hold a photo (room.jpg), in the order
// of their names: one name a line; with `json` one JSON array of objects
// {"name", "category" ("custom" without data.xml), "preset" (whether
// history.xml is there), "simulations" (the names of its saved simulations)}.
// Returns 0, or 1 after a line on stderr when the start-up fails.
int listRooms(bool json);

// The materials of textures/textures.xml in the order of the file: one line
// each, "REFERENCE<TAB>LABEL<TAB>FAMILY" (the family's labels from the
// outermost, joined by " > "); with `json` one JSON array of objects
// {"reference", "label", "family", "kind" ("paint" or "texture")}. Returns
// 0, or 1 after a line on stderr when the start-up fails or the catalogue
// cannot be read.
int listMaterials(bool json);
