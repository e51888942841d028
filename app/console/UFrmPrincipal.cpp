#include "UFrmPrincipal.h"

#include <memory>

#include "PlatformFiles.h"
#include "TextTrim.h"
#include "UFrmSobre.h"

namespace tovanel {

namespace {

constexpr const char* kDefaultUser = "SYSDBA";
constexpr const char* kDefaultPassword = "ravenpike";

constexpr const char* kMissingPath = "* Caminho do banco de dados não informado!\r";
constexpr const char* kMissingUser = "* Usuario do banco de dados não informado!";
constexpr const char* kMissingPassword = "* Senha do banco de dados não informada!";
constexpr const char* kDatabaseNotFound = "Banco de dados não encontrato!";
constexpr const char* kConfirmExit = "Deseja sair do sistema?";

}  // namespace

TFrmPrincipal::TFrmPrincipal(UiPort& port) : port_(port) { ApplyStoredSettings(); }

void TFrmPrincipal::FormCreate() {
    DiretorioAplicativo = DirectoryWithSeparator(port_.ExecutablePath());
    port_.SetOpenDialogInitialDir(DiretorioAplicativo);
    port_.SetSaveDialogInitialDir(DiretorioAplicativo);
    EncontrouErro = false;
    ChckBxUsuarioSenhaPadraoClick();
}

void TFrmPrincipal::ChckBxUsuarioSenhaPadraoClick() {
    if (!port_.CheckBoxChecked()) return;  // unticking leaves the edits as they are
    port_.SetEditText(UiEdit::LblEdtUsuarioBD, kDefaultUser);
    port_.SetEditText(UiEdit::MskEdtSenhaBD, kDefaultPassword);
}

void TFrmPrincipal::TeclaPressinadaEditUserSenha() { port_.SetCheckBoxChecked(false); }

void TFrmPrincipal::ActnAbrirBancoExecute() {
    if (JobRunning()) return;
    if (auto chosen = port_.ShowOpenDialog()) port_.SetEditText(UiEdit::LblEditBancodeDados, *chosen);
}

void TFrmPrincipal::ActnSairExecute() { port_.RequestClose(); }

void TFrmPrincipal::ActnSobreExecute() {
    // A fresh box each time, destroyed when it returns, also when showing it failed.
    auto box = std::make_unique<TFrmSobre>(port_);
    port_.ShowAboutBox(*box);
}

// While a job runs the window stays: Yes asks the job to stop, which it does at its next check
// between server calls, and the window then shows how it ended.
// Ending on a signal, the question is not asked and its answer is Yes.
void TFrmPrincipal::FormCloseQuery(bool& CanClose) {
    if (JobRunning()) {
        CanClose = false;
        if (EndingBySignal()) return;  // the stop is asked already
        if (!port_.StopRequested() &&
            port_.ShowMessageBox(kConfirmStopJobText, kQuestionTitle, MessageKind::Confirmation,
                                 Question::StopRunningJob) == kButtonYes)
            port_.SetStopRequested(true);
        return;
    }
    if (EndingBySignal()) return;
    CanClose = port_.ShowMessageBox(kConfirmExit, kQuestionTitle, MessageKind::Confirmation, Question::ConfirmExit) ==
               kButtonYes;
}

// A desktop session ending, a service manager, an operator's kill or the terminal's Ctrl-C: the
// window ends as a close answered Yes does, the running job stopped at its next check (its files
// removed) and the window closed once it has.
// The stop is asked whether or not a job holds the window yet: a job's command may be between its
// questions and its first server call, and must not begin.
void TFrmPrincipal::EndBySignal(const std::string& signalName) {
    if (!EndingBySignal() && JobRunning())
        port_.AppendLog(kEndSignalDuringJobText + signalName + kEndSignalDuringJobTextEnd);
    endingSignal_ = signalName;
    port_.SetStopRequested(true);
    port_.RequestClose();
}

// The three jobs, the status monitor and the failure presentation are in UFrmPrincipalJobs.cpp.

TErroServidor TFrmPrincipal::DadosServidorInseridos() const {
    TErroServidor result;
    std::string text;
    if (IsBlankAfterTrim(port_.EditText(UiEdit::LblEditBancodeDados))) {
        result.ExisteErro = true;
        text = kMissingPath;
    }
    if (IsBlankAfterTrim(port_.EditText(UiEdit::LblEdtUsuarioBD))) {
        result.ExisteErro = true;
        text += kMissingUser;
        text += "\r";
    }
    if (IsBlankAfterTrim(port_.EditText(UiEdit::MskEdtSenhaBD))) {
        result.ExisteErro = true;
        text += kMissingPassword;
    }
    result.Erro = text;
    return result;
}

bool TFrmPrincipal::JobGuardPasses() {
    if (JobRunning()) return false;
    const TErroServidor check = DadosServidorInseridos();
    if (check.ExisteErro) {
        port_.ShowMessageBox(check.Erro, kErrorTitle, MessageKind::Error, Question::None);
        return false;
    }
    // The path exactly as typed: a leading space is part of the name.
    if (!port_.FileExists(port_.EditText(UiEdit::LblEditBancodeDados))) {
        port_.ShowMessageBox(kDatabaseNotFound, kErrorTitle, MessageKind::Error, Question::None);
        return false;
    }
    return true;
}

bool TFrmPrincipal::PathGuardPasses() {
    if (JobRunning()) return false;
    if (IsBlankAfterTrim(port_.EditText(UiEdit::LblEditBancodeDados))) {
        port_.ShowMessageBox(kMissingPath, kErrorTitle, MessageKind::Error, Question::None);
        return false;
    }
    if (!port_.FileExists(port_.EditText(UiEdit::LblEditBancodeDados))) {
        port_.ShowMessageBox(kDatabaseNotFound, kErrorTitle, MessageKind::Error, Question::None);
        return false;
    }
    return true;
}

void TFrmPrincipal::ReportUnknownFailure() noexcept {
    try {
        AppictinEvntsException(std::runtime_error(kUnknownFailureText));
    } catch (...) {}
}

}  // namespace tovanel
