// One user's "/ram/skeleton" message per frame: the application's whole step (maths,
// encoding, one send on loopback) against encoding the same message with liblo and with
// bare oscpack.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include <osc/OscOutboundPacketStream.h>

#include "BenchRatios.h"
#include "app/JointTables.h"
#include "app/SkeletonMessage.h"
#include "app/Trellan.h"
#include "tests/support/UdpReceiver.h"

namespace {

// Builds 24 fixed points. For k = 4: x = 37*4 - 400 = -252, y = 900 - 284 + 40 = 656, z = 2000 +
// 13*4 = 2052.
std::vector<cinder::Vec3f> person() {
  std::vector<cinder::Vec3f> p(24);
  for (int k = 0; k < 24; ++k)
    p[k] = cinder::Vec3f(37.0f * k - 400.0f, 900.0f - 71.0f * k + (k % 3) * 40.0f, 2000.0f + 13.0f * (k % 5));
  return p;
}

void BM_SerializeSkeleton(benchmark::State& state) {
  trellan_test::UdpReceiver rx;
  Trellan app;
  // Uses the same centre that the other benchmarks pass to skeletonMessage, so the parts can be
  // compared with the whole step.
  app.openniCenter = cinder::Vec3f(0, 0, 2000);
  app.sender.setup("127.0.0.1", rx.port(), false);
  const std::vector<cinder::Vec3f> p = person();
  int n = 0;
  for (auto _ : state) {
    app.serializeSkeleton(1, p);
    // Every 64 sends, the receiver is drained with the timer paused. This keeps its socket buffer
    // from filling up, and the time spent draining is not counted.
    if (++n % 64 == 0) {
      state.PauseTiming();
      rx.drain();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_SerializeSkeleton);

// The default destination with nothing listening: every datagram draws an ICMP
// port-unreachable, reported on the next send and ignored.
void BM_SerializeSkeletonNobodyListening(benchmark::State& state) {
  Trellan app;
  app.openniCenter = cinder::Vec3f(0, 0, 2000);
  // The port comes from freeUdpPort and nothing is bound to it.
  app.sender.setup("127.0.0.1", trellan_test::freeUdpPort(), false);
  const std::vector<cinder::Vec3f> p = person();
  for (auto _ : state) app.serializeSkeleton(1, p);
}
BENCHMARK(BM_SerializeSkeletonNobodyListening);

// Its parts: the maths and the kit message, and the encoding plus send alone.
void BM_SkeletonMessageOnly(benchmark::State& state) {
  const std::vector<cinder::Vec3f> p = person();
  for (auto _ : state) {
    // The message is built and then thrown away. DoNotOptimize on its argument count stops the
    // build from being optimised out.
    cinder::osc::Message m = trel::skeletonMessage(1, p, cinder::Vec3f(0, 0, 2000), 1.5f);
    benchmark::DoNotOptimize(m.getNumArgs());
  }
}
BENCHMARK(BM_SkeletonMessageOnly);

void BM_EncodeAndSendOnly(benchmark::State& state) {
  trellan_test::UdpReceiver rx;
  cinder::osc::Sender sender;
  sender.setup("127.0.0.1", rx.port(), false);
  cinder::osc::Bundle bundle;
  // The message is built once, so the loop times only sendBundle's encoding and send.
  bundle.addMessage(trel::skeletonMessage(1, person(), cinder::Vec3f(0, 0, 2000), 1.5f));
  int n = 0;
  for (auto _ : state) {
    sender.sendBundle(bundle);
    if (++n % 64 == 0) {
      state.PauseTiming();
      rx.drain();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_EncodeAndSendOnly);

// The message's arguments, computed once, for the encoders alone.
struct Arguments {
  Arguments() {
    // Argument 0 is the actor. Each joint i has 8 arguments starting at 2 + 8i: its name, then 7
    // floats. For example, joint 0's floats sit at 3..9 and joint 22's at 179..185. They are
    // stored flat at index 7i + k.
    cinder::osc::Message m = trel::skeletonMessage(1, person(), cinder::Vec3f(0, 0, 2000), 1.5f);
    actor = m.getArgAsString(0);
    for (int i = 0; i < 23; ++i)
      for (int k = 0; k < 7; ++k) floats.push_back(m.getArgAsFloat(2 + 8 * i + 1 + k));
  }
  std::string actor;
  std::vector<float> floats;
};

void BM_EncodeOscpack(benchmark::State& state) {
  const Arguments a;
  std::vector<char> buffer(32768);
  for (auto _ : state) {
    osc::OutboundPacketStream s(buffer.data(), buffer.size());
    // Writes the same layout as the application's message: actor, the count 23, then each joint's
    // name and 7 floats, and a trailing 1.5f, all inside an immediate bundle.
    s << osc::BeginBundleImmediate << osc::BeginMessage("/ram/skeleton") << a.actor.c_str() << osc::int32(23);
    for (int i = 0; i < 23; ++i) {
      s << trel::ramJointName[i].c_str();
      for (int k = 0; k < 7; ++k) s << a.floats[7 * i + k];
    }
    s << 1.5f << osc::EndMessage << osc::EndBundle;
    benchmark::DoNotOptimize(s.Size());
  }
}
BENCHMARK(BM_EncodeOscpack);

// liblo's C interface, loaded at run time (only its run-time library is installed).
struct Liblo {
  // Has two 32-bit fields, the same layout as liblo's time tag, which lo_bundle_new takes by
  // value.
  struct TimeTag {
    uint32_t sec, frac;
  };
  typedef void* (*MessageNew)();
  typedef int (*AddString)(void*, const char*);
  typedef int (*AddInt32)(void*, int32_t);
  typedef int (*AddFloat)(void*, float);
  typedef void* (*BundleNew)(TimeTag);
  typedef int (*BundleAdd)(void*, const char*, void*);
  typedef void* (*BundleSerialise)(void*, void*, size_t*);
  typedef void (*BundleFree)(void*);

  Liblo() {
    // RTLD_NOW resolves every symbol when the library loads. If dlopen fails, every pointer stays
    // null.
    handle = dlopen("liblo.so.7", RTLD_NOW);
    if (!handle) return;
    messageNew = reinterpret_cast<MessageNew>(dlsym(handle, "lo_message_new"));
    addString = reinterpret_cast<AddString>(dlsym(handle, "lo_message_add_string"));
    addInt32 = reinterpret_cast<AddInt32>(dlsym(handle, "lo_message_add_int32"));
    addFloat = reinterpret_cast<AddFloat>(dlsym(handle, "lo_message_add_float"));
    bundleNew = reinterpret_cast<BundleNew>(dlsym(handle, "lo_bundle_new"));
    bundleAdd = reinterpret_cast<BundleAdd>(dlsym(handle, "lo_bundle_add_message"));
    serialise = reinterpret_cast<BundleSerialise>(dlsym(handle, "lo_bundle_serialise"));
    freeRecursive = reinterpret_cast<BundleFree>(dlsym(handle, "lo_bundle_free_recursive"));
  }
  // Needs the handle and every symbol, so a library missing any one of them makes the benchmark
  // skip.
  bool ok() const {
    return handle && messageNew && addString && addInt32 && addFloat && bundleNew && bundleAdd && serialise &&
           freeRecursive;
  }

  void* handle = nullptr;
  MessageNew messageNew = nullptr;
  AddString addString = nullptr;
  AddInt32 addInt32 = nullptr;
  AddFloat addFloat = nullptr;
  BundleNew bundleNew = nullptr;
  BundleAdd bundleAdd = nullptr;
  BundleSerialise serialise = nullptr;
  BundleFree freeRecursive = nullptr;
};

void BM_EncodeLiblo(benchmark::State& state) {
  // Static, so the library is opened once per process and its handle is never closed.
  static const Liblo lo;
  if (!lo.ok()) {
    state.SkipWithError("liblo.so.7 not found");
    return;
  }
  const Arguments a;
  std::vector<char> buffer(32768);
  for (auto _ : state) {
    void* m = lo.messageNew();
    lo.addString(m, a.actor.c_str());
    lo.addInt32(m, 23);
    for (int i = 0; i < 23; ++i) {
      lo.addString(m, trel::ramJointName[i].c_str());
      for (int k = 0; k < 7; ++k) lo.addFloat(m, a.floats[7 * i + k]);
    }
    lo.addFloat(m, 1.5f);
    // In OSC, a time tag of seconds 0 and fraction 1 means "immediately".
    void* b = lo.bundleNew(Liblo::TimeTag{0, 1});
    lo.bundleAdd(b, "/ram/skeleton", m);
    // On the way in, size holds the buffer's capacity; serialise writes the bundle into the
    // buffer.
    size_t size = buffer.size();
    lo.serialise(b, buffer.data(), &size);
    benchmark::DoNotOptimize(size);
    // Frees the bundle together with its message. Creating and freeing liblo's objects therefore
    // falls inside the timed loop.
    lo.freeRecursive(b);
  }
}
BENCHMARK(BM_EncodeLiblo);

}  // namespace

int main(int argc, char** argv) {
  // The pairs compare the full step against liblo and oscpack, the unreachable destination against
  // the listening one, and liblo against oscpack.
  return trellan_bench::runWithRatios(argc, argv, {{"BM_SerializeSkeleton", "BM_EncodeLiblo"},
                                                   {"BM_SerializeSkeletonNobodyListening", "BM_SerializeSkeleton"},
                                                   {"BM_SerializeSkeleton", "BM_EncodeOscpack"},
                                                   {"BM_EncodeLiblo", "BM_EncodeOscpack"}});
}
