// Every text the settings window shows: captions, messages, titles and formats.
// Kept in one place so that wording changes touch one file.
#pragma once

namespace trimlet::dashboard::texts {

// Window and header.
inline constexpr const char* WINDOW_TITLE = "Ostrel Trimlet - Settings";
inline constexpr const char* BRAND_WORD =
    "ostrel";  // drawn in two runs: 4 white letters, the rest orange
inline constexpr int BRAND_SPLIT = 4;
inline constexpr const char* PRODUCT_LINE = "TRIMLET";
inline constexpr const char* TAGLINE = "plot in AutoCAD, get a cropped PDF automatically";
inline constexpr const char* PILL_STOPPED = "Watcher stopped";
inline constexpr const char* PILL_RUNNING =
    "Watcher running  \u00b7  pid %1";  // %1: process identifier
inline constexpr const char* ICON_NAME = "appicon.ico";

// Body: captions, form labels, hints.
inline constexpr const char* CAPTION_PROJECTS = "Watched projects";
inline constexpr const char* CAPTION_SETTINGS = "Project settings";
inline constexpr const char* EMPTY_HINT =
    "No folders yet.\nFill in the form and press  + Add as new.";
inline constexpr const char* LABEL_NAME = "Project name";
inline constexpr const char* LABEL_FOLDER = "Watch folder";
inline constexpr const char* LABEL_MARGIN = "Margin kept";
inline constexpr const char* LABEL_OUTPUT = "Output";
inline constexpr const char* OPEN_AFTER = "Open the cropped PDF when it is done";
inline constexpr const char* MARGIN_HINT = "pt  (~%1 mm) of white space around the drawing";
inline constexpr const char* HIDE_CONSOLE = "Run the watcher in the background (no console window)";
inline constexpr const char* POLL_BEFORE = "Check folders every";
inline constexpr const char* POLL_AFTER = "seconds";
inline constexpr const char* ROW_UNNAMED = "(unnamed)";
inline constexpr const char* ROW_MISSING = "   (folder not found)";

// Output modes and their labels, in the order the form offers them.
inline constexpr const char* LABEL_SUFFIX = "Add _cropped suffix  (keeps the original)";
inline constexpr const char* LABEL_SUBFOLDER = "Into a Cropped\\ sub-folder";
inline constexpr const char* LABEL_SAME = "Overwrite the original file";

// Buttons.
inline constexpr const char* BTN_BROWSE = "Browse\u2026";
inline constexpr const char* BTN_ADD = "+ Add as new";
inline constexpr const char* BTN_UPDATE = "Save to selected";
inline constexpr const char* BTN_DELETE = "Delete";
inline constexpr const char* BTN_START = "Save & start watcher";
inline constexpr const char* BTN_STOP = "Stop watcher";
inline constexpr const char* BTN_SAVE = "Save settings";
inline constexpr const char* BTN_LOG = "View log";

// Dialogs: titles and texts.
inline constexpr const char* CHOOSE_FOLDER = "Choose the folder your plots go to";
inline constexpr const char* TITLE_SETTINGS = "Settings";
inline constexpr const char* READ_FAILED =
    "Could not read the settings file:\n%1\n\nStarting with an empty list.";
inline constexpr const char* SKIPPED =
    "Some values in the settings file could not be used:\n%1\n\n"
    "The rest was loaded. Saving writes the settings as shown.";
inline constexpr const char* TITLE_MISSING_FOLDER = "Missing folder";
inline constexpr const char* MISSING_FOLDER = "Choose the folder to watch (Browse\u2026).";
inline constexpr const char* TITLE_DELETE = "Delete";
inline constexpr const char* ASK_DELETE = "Remove project '%1'?";
inline constexpr const char* TITLE_NO_PROJECTS = "No projects";
inline constexpr const char* ASK_SAVE_EMPTY = "No folders are configured. Save anyway?";
inline constexpr const char* TITLE_SAVE_FAILED = "Save failed";
inline constexpr const char* TITLE_WATCHER = "Watcher";
inline constexpr const char* ALREADY_RUNNING = "The watcher is already running.";
inline constexpr const char* TITLE_START_FAILED = "Could not start the watcher";
inline constexpr const char* TITLE_LOG = "Activity log";
inline constexpr const char* NO_LOG =
    "There is no log yet - it appears once the watcher has run.\n\n%1";
inline constexpr const char* TITLE_LOG_FAILED = "Could not open the log";

// Status line.
inline constexpr const char* LOADED = "Loaded %1 project(s).";
inline constexpr const char* ADDED = "Added '%1' - press Save settings to keep it.";
inline constexpr const char* UPDATED = "Updated '%1' - press Save settings to keep it.";
inline constexpr const char* DELETED = "Deleted '%1'.";
inline constexpr const char* SAVED = "Saved - %1 project(s).";
inline constexpr const char* STARTED = "Watcher started%1.";
inline constexpr const char* IN_BACKGROUND = " in the background";
inline constexpr const char* STOPPED = "Watcher stopped.";
inline constexpr const char* NOT_RUNNING = "No watcher was running.";

// Settings file.
inline constexpr const char* COMMENT = "Ostrel Trimlet settings. Edited by the dashboard.";
inline constexpr const char* DEFAULT_NAME = "Project";

}  // namespace trimlet::dashboard::texts

namespace trimlet::dashboard::texts {

// Notes on values of the settings file that the editor could not use (one line each in the
// "Settings" warning). %1 names the value, as in watch[2].margin_pt.
inline constexpr const char* NOTE_NOT_DOCUMENT =
    "the file does not hold a settings object - nothing read";
inline constexpr const char* NOTE_NOT_OBJECT = "%1 is not an object - ignored";
inline constexpr const char* NOTE_NOT_LIST = "%1 is not a list - no projects read";
inline constexpr const char* NOTE_NOT_PROJECT = "%1 is not a project object - skipped";
inline constexpr const char* NOTE_NOT_NUMBER = "%1 is not a number - %2 used";
inline constexpr const char* NOTE_TEXT_EMPTY = "%1 is not a text - left empty";
inline constexpr const char* NOTE_TEXT_DEFAULT = "%1 is not a text - %2 used";

}  // namespace trimlet::dashboard::texts

namespace trimlet::dashboard::texts {

// A failure that no action expected (shown rather than ending the window).
inline constexpr const char* TITLE_UNEXPECTED = "Ostrel Trimlet";
inline constexpr const char* UNEXPECTED = "Something went wrong:\n%1";

}  // namespace trimlet::dashboard::texts
