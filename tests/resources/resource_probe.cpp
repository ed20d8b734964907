// An empty Windows program that carries the program's resources, so that a test can read them
// back from a real executable file.
int main() {
  return 0;
}
