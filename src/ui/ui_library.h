#pragma once
// The shared widgets of both programs.
