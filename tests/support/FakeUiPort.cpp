/*
 * Implements the scripted user interface declared in FakeUiPort.h. Each mutating UiPort call
 * appends a readable entry to calls and updates a public state field. Message boxes and file
 * dialogs pop their answers from FIFO queues filled by QueueAnswer, QueueOpenDialog and
 * QueueSaveDialog; when a queue is empty, the running test fails and the call answers No or
 * cancel. Hooks (onAppendLog, onMessageBox, onProcessPendingEvents, onShowAboutBox,
 * onRequestClose) run at fixed points inside these calls. FileExists and RemoveFile act on the
 * real file system.
 */
#include "FakeUiPort.h"

#include <gtest/gtest.h>

#include "PlatformFiles.h"
#include "UFrmSobre.h"

namespace tovanel::testing {

namespace {

// Gives the spelling used inside calls entries, for example "SetBusyCursor(true)".
std::string Flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// Returns "?" for a value outside the three listed edits.
const char* EditName(UiEdit edit) {
    switch (edit) {
        case UiEdit::LblEditBancodeDados: return "LblEditBancodeDados";
        case UiEdit::LblEdtUsuarioBD: return "LblEdtUsuarioBD";
        case UiEdit::MskEdtSenhaBD: return "MskEdtSenhaBD";
    }
    return "?";
}

FakeUiPort::FakeUiPort() = default;

// The int overload wraps the button in a function that ignores the box, so both overloads share
// one FIFO queue.
void FakeUiPort::QueueAnswer(int button) {
    answers_.push_back([button](const MessageBoxCall&) { return button; });
}

void FakeUiPort::QueueAnswer(std::function<int(const MessageBoxCall&)> answer) {
    answers_.push_back(std::move(answer));
}

void FakeUiPort::QueueOpenDialog(std::optional<std::string> chosen) { openAnswers_.push_back(std::move(chosen)); }

void FakeUiPort::QueueSaveDialog(std::optional<std::string> chosen) { saveAnswers_.push_back(std::move(chosen)); }

// True when every queued box, open and save answer has been consumed. Tests can use this to catch
// a question the window never asked.
bool FakeUiPort::AllAnswersUsed() const { return answers_.empty() && openAnswers_.empty() && saveAnswers_.empty(); }

// Joins the lines with "\n" and adds no trailing newline. An empty log gives "" and a one-line log
// gives that line unchanged.
std::string FakeUiPort::LogText() const {
    std::string text;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (i > 0) text += '\n';
        text += log[i];
    }
    return text;
}

// The line is recorded and logged before the hook runs, so a hook that throws still leaves it in
// log and calls.
void FakeUiPort::AppendLog(const std::string& line) {
    calls.push_back("AppendLog(" + line + ")");
    log.push_back(line);
    if (onAppendLog) onAppendLog(line);
}

void FakeUiPort::ClearLog() {
    calls.push_back("ClearLog()");
    log.clear();
}

// The expectation checks that error boxes ask nothing and that every question has an identity. A
// declined rescue offer returns No before anything is recorded, so it appears in neither calls nor
// messageBoxes and uses no queued answer. Every other box snapshots the cursor, enable flags and
// log size. onMessageBox sees that snapshot with answer still 0. Error boxes answer OK without
// using the queue.
int FakeUiPort::ShowMessageBox(const std::string& text, const std::string& title, MessageKind kind, Question question) {
    EXPECT_EQ(kind == MessageKind::Error, question == Question::None)
        << "an error box asks nothing, and every question has its identity: " << text;
    if (declineRescueOffer && question == Question::OfferRescueAfterRepair) {
        ++rescueOffersDeclined;
        return kButtonNo;
    }
    MessageBoxCall box{text, title, kind, question, 0, busyCursor, inputGroupEnabled, mainMenuEnabled, log.size()};
    if (onMessageBox) onMessageBox(box);
    if (kind == MessageKind::Error) {
        box.answer = kButtonOk;
    } else if (answers_.empty()) {
        ADD_FAILURE() << "unanswered question box: " << title << " / " << text;
        box.answer = kButtonNo;
    } else {
        auto answer = std::move(answers_.front());
        answers_.pop_front();
        // The queued function receives the snapshot, so an answer can depend on the text or on the
        // window's state.
        box.answer = answer(box);
    }
    calls.push_back("MessageBox(" + title + ", " + std::to_string(static_cast<int>(kind)) + ", " + text + ")");
    messageBoxes.push_back(box);
    return box.answer;
}

bool FakeUiPort::StopRequested() const { return stopRequested; }

// Every setting is kept in stopSettings, repeats included, while only the latest value stays in
// stopRequested.
void FakeUiPort::SetStopRequested(bool requested) {
    stopSettings.push_back(requested);
    stopRequested = requested;
}

void FakeUiPort::SetBusyCursor(bool busy) {
    calls.push_back("SetBusyCursor(" + Flag(busy) + ")");
    busyCursor = busy;
}

void FakeUiPort::SetInputGroupEnabled(bool enabled) {
    calls.push_back("SetInputGroupEnabled(" + Flag(enabled) + ")");
    inputGroupEnabled = enabled;
}

void FakeUiPort::SetMainMenuEnabled(bool enabled) {
    calls.push_back("SetMainMenuEnabled(" + Flag(enabled) + ")");
    mainMenuEnabled = enabled;
}

void FakeUiPort::SetOpenDialogInitialDir(const std::string& directory) {
    calls.push_back("SetOpenDialogInitialDir(" + directory + ")");
    openDialogInitialDir = directory;
}

void FakeUiPort::SetSaveDialogInitialDir(const std::string& directory) {
    calls.push_back("SetSaveDialogInitialDir(" + directory + ")");
    saveDialogInitialDir = directory;
}

// openDialogsShown is counted even when no answer is queued and the call fails the test.
std::optional<std::string> FakeUiPort::ShowOpenDialog() {
    calls.push_back("ShowOpenDialog()");
    ++openDialogsShown;
    if (openAnswers_.empty()) {
        ADD_FAILURE() << "unanswered open dialog";
        return std::nullopt;
    }
    auto chosen = std::move(openAnswers_.front());
    openAnswers_.pop_front();
    return chosen;
}

// The initial directory is also stored in saveDialogInitialDir, as if the dialog had been set to
// it. Each call is appended to saveDialogs before the answer is popped.
std::optional<std::string> FakeUiPort::ShowSaveDialog(const std::string& initialDir, const std::string& proposedName,
                                                      FileFilter preselected) {
    calls.push_back("ShowSaveDialog(" + initialDir + ", " + proposedName + ")");
    saveDialogInitialDir = initialDir;
    saveDialogs.push_back({initialDir, proposedName, preselected});
    if (saveAnswers_.empty()) {
        ADD_FAILURE() << "unanswered save dialog";
        return std::nullopt;
    }
    auto chosen = std::move(saveAnswers_.front());
    saveAnswers_.pop_front();
    return chosen;
}

void FakeUiPort::ProcessPendingEvents() {
    ++pendingEventsProcessed;
    if (onProcessPendingEvents) onProcessPendingEvents();
}

// A held pass counts in both counters, since it goes through ProcessPendingEvents and its hook.
void FakeUiPort::ProcessPendingEventsHoldingInput() {
    ++inputHeldPasses;
    ProcessPendingEvents();
}

// MskEdtSenhaBD, and any value outside the enum, maps to password.
std::string& FakeUiPort::EditSlot(UiEdit edit) {
    switch (edit) {
        case UiEdit::LblEditBancodeDados: return databasePath;
        case UiEdit::LblEdtUsuarioBD: return user;
        case UiEdit::MskEdtSenhaBD: break;
    }
    return password;
}

// The const overload reuses the switch above and only returns a reference; it writes nothing.
const std::string& FakeUiPort::EditSlot(UiEdit edit) const { return const_cast<FakeUiPort*>(this)->EditSlot(edit); }

std::string FakeUiPort::EditText(UiEdit edit) const { return EditSlot(edit); }

void FakeUiPort::SetEditText(UiEdit edit, const std::string& text) {
    calls.push_back(std::string("SetEditText(") + EditName(edit) + ", " + text + ")");
    EditSlot(edit) = text;
}

bool FakeUiPort::CheckBoxChecked() const { return checkBox; }

void FakeUiPort::SetCheckBoxChecked(bool checked) {
    calls.push_back("SetCheckBoxChecked(" + Flag(checked) + ")");
    checkBox = checked;
}

// Recorded as "SetStatusColor(r,g,b)" with decimal components, for example
// "SetStatusColor(255,0,0)".
void FakeUiPort::SetStatusColor(Rgb color) {
    calls.push_back("SetStatusColor(" + std::to_string(color.red) + "," + std::to_string(color.green) + "," +
                    std::to_string(color.blue) + ")");
    statusColor = color;
}

void FakeUiPort::SetStatusText(const std::string& text) {
    calls.push_back("SetStatusText(" + text + ")");
    statusText = text;
}

// The box is counted and its address stored before the hook, so a hook that throws, as a failing
// show would, still leaves the box recorded.
void FakeUiPort::ShowAboutBox(TFrmSobre& box) {
    calls.push_back("ShowAboutBox()");
    ++aboutBoxesShown;
    aboutBoxesSeen.push_back(&box);
    if (onShowAboutBox) onShowAboutBox(box);
}

bool FakeUiPort::ShellOpen(const std::string& url) {
    calls.push_back("ShellOpen(" + url + ")");
    shellOpened.push_back(url);
    return shellOpenSucceeds;
}

std::string FakeUiPort::ExecutablePath() const { return executablePath; }

// FileExists is const, so fileExistsAsked is mutable to record the path. The answer comes from the
// real file system through RegularFileExists.
bool FakeUiPort::FileExists(const std::string& path) const {
    fileExistsAsked.push_back(path);
    return RegularFileExists(path);
}

// The request is recorded before the file is removed, so the call stays visible whatever the
// removal returns.
bool FakeUiPort::RemoveFile(const std::string& path) {
    calls.push_back("RemoveFile(" + path + ")");
    removeFileAsked.push_back(path);
    return RemoveFileQuietly(path);
}

// The hook runs after the request is counted, so it can act inside the same close request, for
// example answering it.
void FakeUiPort::RequestClose() {
    calls.push_back("RequestClose()");
    ++closeRequests;
    if (onRequestClose) onRequestClose();
}

}  // namespace tovanel::testing
