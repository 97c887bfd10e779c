#pragma once

class Tfrm_Main;
class Tfrm_About;
class Tfrm_APN;
class Tfrm_AT;

// The four windows, created at start in this order and alive until the end.
struct AppWindows {
    Tfrm_Main *frm_Main = nullptr;
    Tfrm_About *frm_About = nullptr;
    Tfrm_APN *frm_APN = nullptr;
    Tfrm_AT *frm_AT = nullptr;
};

AppWindows createWindows();
void destroyWindows(AppWindows &w);
