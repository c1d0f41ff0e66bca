// app/messages.cpp: the loader's messages in a window of their own, each with the line of the
// scene file it is about, so that a person writing the scene sees every complaint beside the
// editor. The console output is the loader's own and stays as it is.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "app/log.h"
#include "app/messages.h"
#include "app/panel.h"
#include "app/state.h"
#include "app/texts.h"

static AppPanel *appMessages;
static std::string appMessagesText = APP_MESSAGES_NONE_YET;

static AppPanel *appMessagesPanel() {
    if (!appMessages) {
        appMessages = appPanelCreate(APP_MESSAGES_TITLE, 560, 240, 0);
        appPanelSetText(appMessages, appMessagesText);
    }
    return appMessages;
}

void appShowLoadMessages(const char *fileName, const SceLoadReport *report, int reload,
                         const char *failure) {
    // The loader's console messages out now, also where stdout is a file or a pipe.
    fflush(stdout);
    char line[1400];
    std::string text;
    if (failure) {
        appTestLog("messages-failure %s", failure);
        snprintf(line, sizeof line, reload ? APP_RELOAD_FAILED : APP_LOAD_FAILED, failure);
        text += line;
        text += "\n";
        if (app.scene)
            text += APP_SCENE_KEPT "\n";
        text += "\n";
    }
    size_t n = report->messages.size();
    if (n == 0)
        snprintf(line, sizeof line, APP_MESSAGES_NONE, fileName);
    else if (n == 1)
        snprintf(line, sizeof line, APP_MESSAGES_ONE, fileName);
    else
        snprintf(line, sizeof line, APP_MESSAGES_COUNT, fileName, (int)n);
    text += line;
    text += "\n";
    appTestLog("messages %d", (int)n);
    // In the order of the file's lines (the loader tells some only at the end of the file);
    // messages about no line last.
    std::vector<SceLoadMessage> sorted = report->messages;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SceLoadMessage &a, const SceLoadMessage &b) {
                         return (a.line > 0 ? a.line : INT_MAX) < (b.line > 0 ? b.line : INT_MAX);
                     });
    for (const SceLoadMessage &m : sorted) {
        if (m.line > 0)
            snprintf(line, sizeof line, APP_MESSAGES_LINE, m.line, m.text.c_str());
        else
            snprintf(line, sizeof line, "%s", m.text.c_str());
        text += line;
        text += "\n";
        appTestLog("message %d %s", m.line, m.text.c_str());
    }
    appMessagesText = text;
    AppPanel *panel = appMessagesPanel();
    appPanelSetText(panel, text);
    // Opened when there is something to read: messages, or a load that failed (one from the
    // dialog says so in a message box as well).
    if (n > 0 || failure) {
        appPanelShow(panel);
        appTestLog("messages-window shown");
    }
}

void appAddMessage(const char *text) {
    appMessagesText += text;
    appMessagesText += "\n";
    AppPanel *panel = appMessagesPanel();
    appPanelSetText(panel, appMessagesText);
    appPanelShow(panel);
    appTestLog("message-added %s", text);
    appTestLog("messages-window shown");
}

void appOpenMessages() {
    appPanelShow(appMessagesPanel());
    appTestLog("messages-window shown");
}

void appHideMessages() {
    if (appMessages)
        appPanelHide(appMessages);
}
