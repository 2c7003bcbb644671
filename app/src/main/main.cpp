#include "command_host.hpp"
#include "run.hpp"

int main(int argc, char** argv) { return zevrol::run(argc, argv, zevrol::command_host_factory()); }
