// Entry point of the vornhalt solver.
#include <iostream>

int main(int argc, char** argv)
{
  std::cout << "vornhalt" << std::endl;
  if (argc < 2) {
    std::cout << "No input file given!" << std::endl;
    return 2;
  }
  return 0;
}
