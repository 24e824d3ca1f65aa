// The OSC sender on real UDP sockets on loopback.
#include <gtest/gtest.h>

#include <stdexcept>

#include "kit/osc/OscBundle.h"
#include "kit/osc/OscMessage.h"
#include "kit/osc/OscSender.h"
#include "tests/support/OscWire.h"
#include "tests/support/UdpReceiver.h"

using cinder::osc::Bundle;
using cinder::osc::Message;
using cinder::osc::Sender;
using trellan_test::OscArg;
using trellan_test::OscBundleData;
using trellan_test::UdpReceiver;

namespace {

Bundle oneMessageBundle(int32_t n) {
  Message m;
  m.setAddress("/probe");
  m.addStringArg("abc");
  m.addIntArg(n);
  m.addFloatArg(-1.5f);
  Bundle b;
  b.addMessage(m);
  return b;
}

std::string connectError(const std::string& host, int port, bool broadcast) {
  Sender s;
  try {
    s.setup(host, port, broadcast);
  } catch (const std::runtime_error& e) {
    EXPECT_FALSE(s.hasSocket());
    return e.what();
  }
  return "";
}

TEST(OscSender, SendsOneImmediateBundlePerCall) {
  UdpReceiver rx;
  Sender s;
  s.setup("localhost", rx.port(), true);
  s.sendBundle(oneMessageBundle(7));

  std::vector<uint8_t> got;
  ASSERT_TRUE(rx.receive(&got));
  OscBundleData expected;
  expected.timeTag = 1;
  OscArg a{'s'}, b{'i'}, c{'f'};
  a.s = "abc";
  b.i = 7;
  c.f = -1.5f;
  expected.messages.push_back({"/probe", "sif", {a, b, c}});
  EXPECT_EQ(got, trellan_test::encodeBundle(expected));
}

TEST(OscSender, BadHostsRaiseTheConnectError) {
  EXPECT_EQ(connectError("no-such-host.invalid", 10000, false), "unable to connect udp socket\n");
  EXPECT_EQ(connectError("", 10000, false), "unable to connect udp socket\n");
  // No destination: "any" would reach this machine, and the UDP layer reads the limited
  // broadcast as "any", broadcasting allowed or not.
  EXPECT_EQ(connectError("0.0.0.0", 10000, true), "unable to connect udp socket\n");
  EXPECT_EQ(connectError("255.255.255.255", 10000, true), "unable to connect udp socket\n");
  // The loopback broadcast address needs broadcasting allowed before it connects.
  EXPECT_EQ(connectError("127.255.255.255", 10000, false), "unable to connect udp socket\n");
  EXPECT_EQ(connectError("127.255.255.255", 10000, true), "");
}

TEST(OscSender, WithoutSocketSendsNothingAndDoesNotFail) {
  Sender s;
  EXPECT_NO_THROW(s.sendBundle(oneMessageBundle(1)));
  UdpReceiver rx;
  s.setup("127.0.0.1", rx.port());
  EXPECT_THROW(s.setup("no-such-host.invalid", rx.port()), std::runtime_error);
  // A failed set-up drops the old socket: the stream pauses rather than going on to
  // the previous host.
  EXPECT_NO_THROW(s.sendBundle(oneMessageBundle(2)));
  std::vector<uint8_t> got;
  EXPECT_FALSE(rx.receive(&got, 200));
}

TEST(OscSender, KeepsSendingWhenNothingListens) {
  const int port = trellan_test::freeUdpPort();
  Sender s;
  s.setup("127.0.0.1", port);
  // Each datagram draws an ICMP port-unreachable, which the connected socket reports
  // on the following send.
  for (int i = 0; i < 20; ++i) ASSERT_NO_THROW(s.sendBundle(oneMessageBundle(i)));

  UdpReceiver rx(port);
  s.sendBundle(oneMessageBundle(99));
  std::vector<uint8_t> got;
  ASSERT_TRUE(rx.receive(&got));
  EXPECT_EQ(trellan_test::decodeBundle(got).messages.at(0).args.at(1).i, 99);
}

TEST(OscSender, OversizedPacketIsRefusedWithoutSending) {
  UdpReceiver rx;
  Sender s;
  s.setup("127.0.0.1", rx.port());
  Message m;
  m.setAddress("/big");
  m.addStringArg(std::string(Sender::PACKET_BUFFER_SIZE, 'x'));
  Bundle b;
  b.addMessage(m);
  EXPECT_ANY_THROW(s.sendBundle(b));
  std::vector<uint8_t> got;
  EXPECT_FALSE(rx.receive(&got, 100));
}

}  // namespace
