#pragma once
// Results of a modal dialog, with the values the task dialog's callers and stored answers rely on.

enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
};
