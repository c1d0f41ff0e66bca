// app/commands.h: the window's commands in one table, and the faces built from it: the menu
// bar, the toolbar, the shortcuts, the tooltips, the help window and the table in brevan --help.
#pragma once

#include <cstdio>

// Builds the dialog and shows it: the window with its canvas and status line, the menu bar and
// the toolbar from the table of commands, their shortcuts (also in the tool windows), what
// closing the window and dropping files on it do. Returns 1 (there is no failure path).
int appBuildDialog();
// The menus with their shortcuts and the navigation keys, as text for brevan --help (and so
// for its manual page). Needs no display.
void appPrintCommands(FILE *out);
