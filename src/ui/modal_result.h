#pragma once
// Results of a modal dialog, with the values the task dialog's callers and stored answers rely on.
// Plain ints (QDialog::exec() and done() speak int), named as ModalResult::Ok and so on.

namespace ModalResult {
enum : int {
    None = 0,
    Ok = 1,
    Cancel = 2,
    Yes = 6,
    No = 7,
};
}
