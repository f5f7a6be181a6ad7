#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// How much of a material a surface takes, and what the catalogue says of a
// material's real size. All lengths in metres, areas in square metres.

// A material's entry of "textures.xml" as far as sizes go. An attribute
// missing on a "material" is taken from its nearest family that gives it, so
// a family of paints may give their coverage and cans once.
//   width-m, height-m: one repeat of the texture's picture (both, above 0)
//   sold: "piece" (tiles, planks: piece-width, piece-height),
//         "roll" (wallpaper: roll-width, roll-length, pattern-repeat),
//         "m2" (flooring, carpet)
//   coverage: a paint's m² per litre for one coat; cans: its can sizes in litres
struct MaterialFacts {
    std::string label;
    std::optional<double> repeatWidth;
    std::optional<double> repeatHeight;
    std::string sold;
    double pieceWidth = 0.0;
    double pieceHeight = 0.0;
    double rollWidth = 0.0;
    double rollLength = 0.0;
    double patternRepeat = 0.0;
    double coverage = 0.0;
    std::vector<double> cans;
    // Sizes of the entry that are not numbers above 0 (said once, then ignored).
    std::vector<std::string> refused;
};

// The facts of every material of the catalogue, by its "flag".
using MaterialCatalogue = std::map<std::string, MaterialFacts>;
MaterialCatalogue readMaterialCatalogue(const std::string& cataloguePath);
// The facts of a material reference: its own entry, else that of its base
// (a tinted texture "REF-COLOUR" is "REF"); none when the catalogue has neither.
const MaterialFacts* factsOf(const MaterialCatalogue& catalogue, const std::string& reference);
// The real size of one repeat, when the catalogue gives a sensible one.
bool hasRealSize(const MaterialFacts& facts);

// A quantity to buy: amount in unit ("l", "roll", "piece", "m2") and the
// figures it comes from.
struct CanCount {
    double litres = 0.0;
    int count = 0;
};
struct Quantity {
    double amount = 0.0;
    std::string unit;
    int coats = 0;                // paints
    std::vector<CanCount> cans;   // paints: largest can first
    int drops = 0;                // wallpaper
    int perRoll = 0;
    double waste = 0.0;           // pieces and flooring
};

inline constexpr int kCoats = 2;
inline constexpr double kWaste = 0.10;

// Paint for `coats` coats of area at coverage m²/l, in the cans that hold
// the least paint enough, then the fewest cans; none without coverage or cans.
std::optional<Quantity> paintQuantity(double area, double coverage, const std::vector<double>& cans,
                                      int coats = kCoats);
// Wallpaper by drops: a drop is the wall's height and one pattern repeat; a
// roll gives as many whole drops as its length holds; the wall's width takes
// as many drops as roll widths; none when a drop is longer than a roll.
std::optional<Quantity> rollQuantity(double width, double height, double rollWidth,
                                     double rollLength, double patternRepeat);
// Tiles or planks: the area with kWaste more, in whole pieces.
std::optional<Quantity> pieceQuantity(double area, double pieceWidth, double pieceHeight);
// Flooring sold by area: the area with kWaste more, rounded up to 0.01 m².
std::optional<Quantity> flooringQuantity(double area);
