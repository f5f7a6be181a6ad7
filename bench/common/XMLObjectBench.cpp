/*
 * Times parsing and serializing an XMLObject tree of about one megabyte, and parsing a text made
 * only of unclosed start tags. makeDocument builds the tree with addChild and setAttribute,
 * measures it with toString, and reports how many elements it holds. The benchmarks then count
 * both elements and bytes as processed. The serializing benchmark loads the text once and writes
 * the same tree again on each iteration.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "common/XMLObject.h"

namespace {

constexpr std::size_t kDocumentBytes = 1 << 20;

// A create-request-like document of about kDocumentBytes: curve sets of many
// curves, each with a dozen "point" children and a few attributes.
std::string makeDocument(std::size_t* elementCount) {
    XMLObject root;
    root.addChild("create-request");
    root.setAttribute("name", "bench room");
    root.setAttribute("image", "photos/room.jpg");
    XMLObject* curves = root.addChild("curves");
    XMLObject* list = curves->addChild("inclusion-curves");
    // Starts at 3 for create-request, curves and the first inclusion-curves list.
    std::size_t count = 3;
    // The size is checked once per 64 curves to keep the set-up short.
    for (int c = 0; c % 64 != 0 || root.toString().size() < kDocumentBytes; ++c) {
        // At c = 63, 127 and so on, a new exclusion-curves list starts, and later curves go into
        // the newest list; the count grows by one for that list.
        if (c % 64 == 63) {
            list = curves->addChild("exclusion-curves");
            ++count;
        }
        XMLObject* curve = list->addChild("curve");
        curve->setAttribute("group", std::to_string(c % 7).c_str());
        curve->setAttribute("paint", "true");
        curve->addChild("label")->setText(("surface " + std::to_string(c)).c_str());
        // Each curve adds two elements: the curve and its label.
        count += 2;
        for (int p = 0; p < 12; ++p) {
            XMLObject* point = curve->addChild("point");
            point->setAttribute("x", std::to_string(12.25 * p + c).c_str());
            point->setAttribute("y", std::to_string(7.5 * p).c_str());
            ++count;
        }
    }
    *elementCount = count;
    return root.toString();
}

void BM_XMLParse(benchmark::State& state) {
    std::size_t elements = 0;
    const std::string text = makeDocument(&elements);
    for (auto _ : state) {
        XMLObject root;
        benchmark::DoNotOptimize(root.loadFromBuffer(text.c_str()));
        benchmark::DoNotOptimize(root.getChildCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XMLParse)->Unit(benchmark::kMillisecond);

void BM_XMLSerialize(benchmark::State& state) {
    std::size_t elements = 0;
    const std::string text = makeDocument(&elements);
    XMLObject root;
    root.loadFromBuffer(text.c_str());
    for (auto _ : state) {
        std::string written = root.toString();
        benchmark::DoNotOptimize(written.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XMLSerialize)->Unit(benchmark::kMillisecond);

// 1 MB of start tags that never end: each must not rescan the rest of the text.
void BM_XMLParseUnclosedTags(benchmark::State& state) {
    // After "<r>" come kDocumentBytes '<' characters, none of which forms a complete tag.
    const std::string text = "<r>" + std::string(kDocumentBytes, '<');
    for (auto _ : state) {
        XMLObject root;
        benchmark::DoNotOptimize(root.loadFromBuffer(text.c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XMLParseUnclosedTags)->Unit(benchmark::kMillisecond);

}  // namespace
