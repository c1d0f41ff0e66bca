// app/messages.h: the window of the loader's messages.
#pragma once

#include "scene/loader.h"

// Shows what a load said: its messages with their lines, headed by failure when the load
// failed. The window opens when there is something to say (messages, or a failure) and is
// otherwise only brought up to date.
void appShowLoadMessages(const char *fileName, const SceLoadReport *report, int reload,
                         const char *failure);
// Adds one line (UTF-8, no line end) after what the last load said, and opens the window:
// what the watch has to tell.
void appAddMessage(const char *text);
// "Mensagens": opens the window with what the last load said.
void appOpenMessages();
void appHideMessages();
