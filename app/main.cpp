#include "app/viewer.h"

int main(int argc, char** argv) { zemlak::ViewerMain(argc, argv); }
