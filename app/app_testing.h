#pragma once
// Test access to the application: puts every application variable back to its start
// value, as at program start.
namespace zemlak {

void AppResetForTest();

}  // namespace zemlak
