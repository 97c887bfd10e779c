#pragma once

class Tfrm_Main;
class Tfrm_About;
class Tfrm_APN;
class Tfrm_AT;

// The four windows, created at start in this order and alive until the end
// (the main window owns the other three).
struct AppWindows {
    Tfrm_Main *frm_Main = nullptr;
    Tfrm_About *frm_About = nullptr;
    Tfrm_APN *frm_APN = nullptr;
    Tfrm_AT *frm_AT = nullptr;
};

// All four at once.
AppWindows createWindows();
// The main window; it makes the other three right after its first drawing,
// or when one of them is needed before that (Tfrm_Main::makeWindows).
Tfrm_Main *createMainWindow();
void destroyWindows(AppWindows &w);
