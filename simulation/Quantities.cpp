/*
 * Reads the real sizes of materials from a catalogue XML and turns a surface's measures into an
 * amount to buy. collect walks the whole tree and fills one MaterialFacts per new flag. Each
 * attribute is looked up on the element first, then on its ancestors. factsOf finds a reference's
 * entry or its base's. Each quantity function checks its inputs and returns nothing rather than an
 * amount built on unusable figures.
 */
#include "simulation/Quantities.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>

#include "common/NumberText.h"
#include "common/XMLObject.h"

namespace {

// Rounding steps that must not turn 3.0000000001 drops into 4.
constexpr double kSlack = 1e-9;
// Can sizes are counted in centilitres.
constexpr double kCentilitres = 100.0;
// More paint than this (litres) is no room's: nothing is bought by calculator.
constexpr double kMostLitres = 100000.0;

bool positive(double value) { return std::isfinite(value) && value > 0.0; }

// The attribute of the element or of its nearest ancestor that has it.
std::string inherited(const XMLObject& element, const char* name) {
    // An attribute present but empty counts as absent, so the nearest ancestor's value is used
    // instead.
    for (const XMLObject* at = &element; at != nullptr; at = at->getParent()) {
        const std::string value = at->getAttribute(name);
        if (!value.empty()) {
            return value;
        }
    }
    return "";
}

// A size attribute: 0 when absent; refused (noted) when not a number above 0.
double sizeOf(const XMLObject& element, const char* name, MaterialFacts& facts) {
    const std::string text = inherited(element, name);
    if (text.empty()) {
        return 0.0;
    }
    const double value = readStandardDecimal(text);
    // A value that is not finite and above 0, such as width-m="-2", is noted by name and text and
    // then treated as absent.
    if (!positive(value)) {
        facts.refused.push_back(std::string(name) + "=\"" + text + "\"");
        return 0.0;
    }
    return value;
}

void collect(const XMLObject& element, MaterialCatalogue& catalogue) {
    if (element.getName() == "material") {
        const std::string flag = element.getAttribute("flag");
        // The first material with a flag wins. A later one with the same flag is skipped, but its
        // children are still visited below.
        if (!flag.empty() && catalogue.find(flag) == catalogue.end()) {
            MaterialFacts facts;
            facts.label = element.getAttribute("label");
            const double width = sizeOf(element, "width-m", facts);
            const double height = sizeOf(element, "height-m", facts);
            // The repeat is set only when both sizes are above 0; otherwise the optionals stay
            // empty and hasRealSize is false.
            if (width > 0.0 && height > 0.0) {
                facts.repeatWidth = width;
                facts.repeatHeight = height;
            }
            facts.sold = inherited(element, "sold");
            facts.pieceWidth = sizeOf(element, "piece-width", facts);
            facts.pieceHeight = sizeOf(element, "piece-height", facts);
            facts.rollWidth = sizeOf(element, "roll-width", facts);
            facts.rollLength = sizeOf(element, "roll-length", facts);
            const std::string repeat = inherited(element, "pattern-repeat");
            if (!repeat.empty()) {
                const double value = readStandardDecimal(repeat);
                // Unlike the other sizes, a pattern repeat of 0 is accepted.
                if (std::isfinite(value) && value >= 0.0) {
                    facts.patternRepeat = value;
                } else {
                    facts.refused.push_back("pattern-repeat=\"" + repeat + "\"");
                }
            }
            facts.coverage = sizeOf(element, "coverage", facts);
            std::istringstream cans(inherited(element, "cans"));
            std::string can;
            // The can sizes are a whitespace-separated list of litres, each kept when above 0 and
            // at most 1000. For example, "1 2.5 0" keeps 1 and 2.5 and notes cans "0".
            while (cans >> can) {
                const double litres = readStandardDecimal(can);
                if (positive(litres) && litres <= 1000.0) {
                    facts.cans.push_back(litres);
                } else {
                    facts.refused.push_back("cans \"" + can + "\"");
                }
            }
            catalogue.emplace(flag, std::move(facts));
        }
    }
    // Recursion runs into every element's children, so materials nested under a family element, or
    // under another material, are read too.
    for (unsigned i = 0; i < element.getChildCount(); ++i) {
        collect(*element.getChild(i), catalogue);
    }
}

double roundUp(double value, double step) {
    // The slack keeps a rounding error just above a whole step from adding a step: 3.0000000001
    // with step 1 gives ceil(2.9999999991…) = 3.
    return std::ceil(value / step - kSlack) * step;
}

}  // namespace

MaterialCatalogue readMaterialCatalogue(const std::string& cataloguePath) {
    MaterialCatalogue catalogue;
    XMLObject document;
    if (document.loadFromFile(cataloguePath.c_str())) {
        collect(document, catalogue);
    }
    return catalogue;
}

const MaterialFacts* factsOf(const MaterialCatalogue& catalogue, const std::string& reference) {
    auto found = catalogue.find(reference);
    if (found == catalogue.end()) {
        const std::size_t dash = reference.find('-');
        // The base is tried only when the reference has a dash and does not start with a digit.
        // "OAK-RED" falls back to "OAK" (up to the first dash); "12-RED" gets no fallback.
        if (dash != std::string::npos && !reference.empty() &&
            !(reference[0] >= '0' && reference[0] <= '9')) {
            found = catalogue.find(reference.substr(0, dash));
        }
    }
    return found != catalogue.end() ? &found->second : nullptr;
}

bool hasRealSize(const MaterialFacts& facts) {
    // Tests that both optionals hold values, not their sizes; collect sets them only when both are
    // above 0.
    return facts.repeatWidth && facts.repeatHeight;
}

std::optional<Quantity> paintQuantity(double area, double coverage, const std::vector<double>& cans,
                                      int coats) {
    std::vector<long> sizes;
    for (const double litres : cans) {
        // Sizes are compared in whole centilitres; a can that rounds to 0 cl is dropped.
        const long centilitres = std::lround(litres * kCentilitres);
        if (positive(litres) && centilitres > 0) {
            sizes.push_back(centilitres);
        }
    }
    if (!positive(coverage) || sizes.empty() || !std::isfinite(area) || area < 0.0 ||
        coats < 1) {
        return std::nullopt;
    }
    const double litres = area * coats / coverage;
    // Written as a negated <= so that an infinite result is refused as well.
    if (!(litres <= kMostLitres)) {
        return std::nullopt;
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    const long need = static_cast<long>(std::ceil(litres * kCentilitres - kSlack));
    // Cans of the smallest size alone reach some total below need + smallest, so no search past
    // need + largest is needed.
    const long limit = need + sizes.back();
    // fewest[s]: the fewest cans that hold exactly s centilitres.
    std::vector<int> fewest(static_cast<std::size_t>(limit) + 1, INT_MAX);
    std::vector<long> last(static_cast<std::size_t>(limit) + 1, 0);
    fewest[0] = 0;
    // This is an unbounded change-making table: fewest[s] is the least number of cans summing to
    // exactly s, and last[s] is the can added last. Sizes are tried in ascending order with a
    // strict <, so on a tie the smaller can is kept.
    for (long s = 1; s <= limit; ++s) {
        for (const long size : sizes) {
            if (size <= s && fewest[s - size] != INT_MAX && fewest[s - size] + 1 < fewest[s]) {
                fewest[s] = fewest[s - size] + 1;
                last[s] = size;
            }
        }
    }
    long total = std::max(need, 0L);
    // The first reachable total at or above the need is the least paint. For example, a need of
    // 300 cl with cans of 250 and 100 cl gives 300 as three 1 l cans, not 350.
    while (total <= limit && fewest[total] == INT_MAX) {
        ++total;
    }
    Quantity quantity;
    quantity.unit = "l";
    quantity.coats = coats;
    quantity.amount = static_cast<double>(total) / kCentilitres;
    std::map<long, int, std::greater<>> counts;
    // Walks back through last[] to count the cans; the map's descending order puts the largest can
    // first.
    for (long s = total; s > 0; s -= last[s]) {
        ++counts[last[s]];
    }
    for (const auto& [size, count] : counts) {
        quantity.cans.push_back({static_cast<double>(size) / kCentilitres, count});
    }
    return quantity;
}

std::optional<Quantity> rollQuantity(double width, double height, double rollWidth,
                                     double rollLength, double patternRepeat) {
    if (!std::isfinite(width) || width < 0.0 || !positive(height) || !positive(rollWidth) ||
        !positive(rollLength) || !std::isfinite(patternRepeat) || patternRepeat < 0.0) {
        return std::nullopt;
    }
    const double drop = height + patternRepeat;
    // A drop is height plus repeat. For example, a 10.05 m roll with 2.5 m walls and a 0.64 m
    // repeat gives drops of 3.14 m and floor(3.2) = 3 per roll.
    const int perRoll = static_cast<int>(std::floor(rollLength / drop + kSlack));
    if (perRoll < 1) {
        return std::nullopt;
    }
    const double drops = std::ceil(width / rollWidth - kSlack);
    if (!(drops < 1e6)) {
        return std::nullopt;
    }
    Quantity quantity;
    quantity.unit = "roll";
    quantity.drops = static_cast<int>(std::max(drops, 0.0));
    quantity.perRoll = perRoll;
    // A 4 m wall with 0.53 m rolls takes ceil(7.55) = 8 drops, and 8 / 3 per roll rounds up to 3
    // rolls. A width of 0 gives 0 drops and 0 rolls.
    quantity.amount = std::ceil(static_cast<double>(quantity.drops) / perRoll - kSlack);
    return quantity;
}

std::optional<Quantity> pieceQuantity(double area, double pieceWidth, double pieceHeight) {
    if (!std::isfinite(area) || area < 0.0 || !positive(pieceWidth) || !positive(pieceHeight)) {
        return std::nullopt;
    }
    // For example, 10 m² with 0.6 × 0.3 m pieces gives 11 / 0.18 = 61.1, rounded up to 62 pieces.
    const double pieces = std::ceil(area * (1.0 + kWaste) / (pieceWidth * pieceHeight) - kSlack);
    if (!(pieces < 1e9)) {
        return std::nullopt;
    }
    Quantity quantity;
    quantity.unit = "piece";
    quantity.amount = std::max(pieces, 0.0);
    quantity.waste = kWaste;
    return quantity;
}

std::optional<Quantity> flooringQuantity(double area) {
    if (!std::isfinite(area) || area < 0.0) {
        return std::nullopt;
    }
    Quantity quantity;
    quantity.unit = "m2";
    // For example, 12.345 m² plus 10% is 13.5795, rounded up to 13.58 m².
    quantity.amount = roundUp(area * (1.0 + kWaste), 0.01);
    quantity.waste = kWaste;
    return quantity;
}
