#pragma once

#include <string>
#include <vector>

// The user interface that the browser plays: the page "main.html" with its
// scripts and styles in one directory. The page declares the size of its stage
// (the client area a desktop host would give it) as the two variables
// "width" and "height", in meta elements of its head:
//     <meta name="width" content="800">
//     <meta name="height" content="600">
struct UiPage {
    std::string directory;  // the directory holding main.html
    int width = 0;
    int height = 0;
};

// The directories searched for the page, in order: `override` alone when it is
// not empty; else "ui" beside the program, "../ui" and "../share/roomtint/ui"
// from the program's directory, then the source tree's "ui".
std::vector<std::string> uiPageDirectories(const std::string& override);

// Finds main.html in the first of `directories` that holds it and reads its
// "width" and "height" (decimal whole numbers from 1 to 100000). Returns true
// with `page` filled; otherwise false after one line on stderr:
// "roomtint: cannot find the user interface (ui/main.html)" or
// "roomtint: PATH does not declare its width and height".
bool loadUiPage(const std::vector<std::string>& directories, UiPage& page);

// Reads the content of <meta name="NAME" content="..."> from an HTML text;
// the empty text when there is none.
std::string metaContent(const std::string& html, const std::string& name);
