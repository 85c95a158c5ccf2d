// Reads the clock as an engine that seeds from it would: prints time() in seconds. With the
// argument "wait" it then sleeps 1.2 seconds and prints time() again and the milliseconds the
// monotonic clock moved meanwhile.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  std::printf("%lld\n", static_cast<long long>(std::time(nullptr)));
  if (argc > 1 && std::string(argv[1]) == "wait") {
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const auto moved = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n%lld\n", static_cast<long long>(std::time(nullptr)),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(moved).count()));
  }
  return 0;
}
