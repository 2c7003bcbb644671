// The real window over the stand-in command host, for the window's own tests
// and benchmark.
#include "main/run.hpp"
#include "standin_host.hpp"

int main(int argc, char** argv) { return zevrol::run(argc, argv, zevrol::testing::make_standin_host); }
