// The boundary between the launcher program and its news view module: the module holds the
// Chromium view (Qt WebEngine) and is loaded only once the main window has painted, since
// loading Qt WebEngine sets up OpenGL and dozens of libraries, which would hold back the
// window by most of a second. The module exports one C function; the program drives the view
// it returns through Qt's meta-object system (the "url" property, the loadFinished(bool)
// signal), so neither side needs the other's classes.
#pragma once

class QWidget;

namespace vestrel {

inline constexpr char kNewsViewCreateSymbol[] = "vestrel_news_view_create";
using NewsViewCreateFunction = QWidget* (*)(QWidget* parent);

}  // namespace vestrel
