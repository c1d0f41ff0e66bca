// app/panel.h: a small window holding read-only text beside the dialog (the loader's
// messages, the pixel inspector, the keys and controls, about the program).
#pragma once

#include <string>

struct AppPanel;
// A new hidden panel with its title; slot places it beside the dialog (0 first, 1 below).
AppPanel *appPanelCreate(const char *title, int width, int height, int slot);
// Replaces its text, shown or not.
void appPanelSetText(AppPanel *panel, const std::string &text);
// Opens it beside the dialog, or brings it up when it is open.
void appPanelShow(AppPanel *panel);
void appPanelHide(AppPanel *panel);
// 1 while it is open on the screen.
int appPanelShown(const AppPanel *panel);
// Hides every panel (the dialog is closing: FLTK's loop ends with the last window).
void appPanelHideAll();
