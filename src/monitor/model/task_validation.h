#pragma once
// The checks a task must pass before it is saved, with the texts the task dialog shows for them.
#include "storage/task_file.h"

#include <optional>

struct TaskProblem {
    int page = 0;  // the task dialog page that holds the wrong entry
    QString text;  // empty for an unknown mode
};

// nullopt when the task may be saved.
std::optional<TaskProblem> validateTaskRecord(const BackupTask& task, const QString& archivePasswordConfirmation = {});
