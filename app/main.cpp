#include <string_view>

#include "app/cli.h"
#include "app/viewer.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]).starts_with("--")) zemlak::CliMain(argc, argv);
  zemlak::ViewerMain(argc, argv);
}
