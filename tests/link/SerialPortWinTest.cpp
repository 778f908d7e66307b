// The Win32 serial port driven through a driver of the test's own: what it hands the device at
// open, how open errors read, and what the port makes of the driver's answers (Wine's timed-out
// read, a removed adapter, a write still being sent). Wine's own COM ports can show none of it.
#include <gtest/gtest.h>

#include <future>

#include "FakeComDriver.h"
#include "SerialPort.h"
#include "SystemText.h"
#include "commthrd.h"

namespace vl {
namespace {

using test::FakeComDriver;

std::unique_ptr<SerialPort> Open(const std::string& path = "COM3") {
  SerialPort::OpenError error{};
  std::string message;
  auto port = OpenSerialPort(path, error, message);
  EXPECT_TRUE(port) << message;
  return port;
}

TEST(SerialPortWin, OpensExclusiveOverlappedAt9600_8N1WithoutFlowControlAndLines) {
  FakeComDriver driver;
  driver.EscapeError = ERROR_NOT_SUPPORTED;  // Wine on a pseudo-terminal refuses DTR and RTS
  auto port = Open("COM3");
  ASSERT_TRUE(port);
  EXPECT_EQ(driver.OpenedName, L"\\\\.\\COM3");
  EXPECT_EQ(driver.OpenedAccess, DWORD{GENERIC_READ | GENERIC_WRITE});
  EXPECT_EQ(driver.OpenedShare, 0u);
  EXPECT_EQ(driver.OpenedDisposition, DWORD{OPEN_EXISTING});
  EXPECT_TRUE(driver.OpenedFlags & FILE_FLAG_OVERLAPPED);

  ASSERT_TRUE(driver.SetState);
  const DCB& dcb = *driver.SetState;
  EXPECT_EQ(dcb.BaudRate, DWORD{CBR_9600});
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_TRUE(dcb.fTXContinueOnXoff);
  for (const auto& [name, on] : {std::pair{"parity check", dcb.fParity},
                                 {"CTS flow", dcb.fOutxCtsFlow},
                                 {"DSR flow", dcb.fOutxDsrFlow},
                                 {"DSR sensitivity", dcb.fDsrSensitivity},
                                 {"XON/XOFF out", dcb.fOutX},
                                 {"XON/XOFF in", dcb.fInX},
                                 {"error char", dcb.fErrorChar},
                                 {"null discarding", dcb.fNull},
                                 {"abort on error", dcb.fAbortOnError}})
    EXPECT_FALSE(on) << name;
  EXPECT_EQ(DWORD{dcb.fDtrControl}, DWORD{DTR_CONTROL_DISABLE});
  EXPECT_EQ(DWORD{dcb.fRtsControl}, DWORD{RTS_CONTROL_DISABLE});
  EXPECT_EQ(dcb.XonLim, driver.Current.XonLim) << "a setting the port has no say in changed";

  // No time-outs at all: Wine mishandles read time-outs on a pseudo-terminal.
  ASSERT_TRUE(driver.SetTimeouts);
  const COMMTIMEOUTS& t = *driver.SetTimeouts;
  EXPECT_EQ(t.ReadIntervalTimeout + t.ReadTotalTimeoutConstant + t.ReadTotalTimeoutMultiplier +
                t.WriteTotalTimeoutConstant + t.WriteTotalTimeoutMultiplier,
            0u);
  EXPECT_EQ(driver.Escapes, (std::vector<DWORD>{CLRDTR, CLRRTS}));
  ASSERT_FALSE(driver.Purges.empty());
  EXPECT_EQ(driver.Purges.back(),
            DWORD{PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR});
}

// COMn beyond 9 needs the \\.\ form; anything else is a device name used as given.
TEST(SerialPortWin, DeviceNames) {
  FakeComDriver driver;
  for (const auto& [given, opened] : {std::pair<std::string, std::wstring>{"COM1", L"\\\\.\\COM1"},
                                      {"COM10", L"\\\\.\\COM10"},
                                      {"com32", L"\\\\.\\COM32"},
                                      {"\\\\.\\COM7", L"\\\\.\\COM7"},
                                      {"COM0", L"COM0"},
                                      {"COM1x", L"COM1x"},
                                      {"\\\\.\\CNCA0", L"\\\\.\\CNCA0"}}) {
    Open(given);
    EXPECT_EQ(driver.OpenedName, opened) << given;
  }
  EXPECT_EQ(DeviceForPortNumber(12), "COM12");
}

TEST(SerialPortWin, TheLinkOpensPortNumberTwelveAsCom12) {
  FakeComDriver driver;
  sercomm link;
  link.PortNumber = 12;
  link.Start();
  EXPECT_EQ(link.SetPortOpen(true), 0) << link.OpenErrorText();
  EXPECT_EQ(driver.OpenedName, L"\\\\.\\COM12");
  EXPECT_EQ(link.SetPortOpen(false), 0);
  EXPECT_EQ(driver.Closes, 1);
}

// Every failed open names the port and the system's reason, and leaves the device closed.
TEST(SerialPortWin, OpenErrors) {
  using E = SerialPort::OpenError;
  const std::string hint = "; another program may be using the port";
  const struct {
    const char* What;
    void (*Arrange)(FakeComDriver&);
    E Error;
    std::string Message;
    int Closes;
  } cases[] = {
      {"held by another program", [](FakeComDriver& d) { d.OpenError = ERROR_ACCESS_DENIED; },
       E::InUse, "COM4: " + WindowsErrorText(ERROR_ACCESS_DENIED) + hint, 0},
      {"shared elsewhere", [](FakeComDriver& d) { d.OpenError = ERROR_SHARING_VIOLATION; },
       E::InUse, "COM4: " + WindowsErrorText(ERROR_SHARING_VIOLATION) + hint, 0},
      {"no such port", [](FakeComDriver& d) { d.OpenError = ERROR_FILE_NOT_FOUND; }, E::NotFound,
       "COM4: " + WindowsErrorText(ERROR_FILE_NOT_FOUND), 0},
      {"a file", [](FakeComDriver& d) { d.FileType = FILE_TYPE_DISK; }, E::NotSerial,
       "COM4: not a serial device", 1},
      {"settings refused", [](FakeComDriver& d) { d.SetStateError = ERROR_INVALID_PARAMETER; },
       E::Configure,
       "COM4: cannot be configured as a serial port (" + WindowsErrorText(ERROR_INVALID_PARAMETER) +
           ")",
       1},
      {"time-outs refused", [](FakeComDriver& d) { d.SetTimeoutsError = ERROR_GEN_FAILURE; },
       E::Configure,
       "COM4: cannot be configured as a serial port (" + WindowsErrorText(ERROR_GEN_FAILURE) + ")",
       1},
  };
  for (const auto& c : cases) {
    FakeComDriver driver;
    c.Arrange(driver);
    SerialPort::OpenError error = E::None;
    std::string message;
    EXPECT_FALSE(OpenSerialPort("COM4", error, message)) << c.What;
    EXPECT_EQ(error, c.Error) << c.What;
    EXPECT_EQ(message, c.Message) << c.What;
    EXPECT_EQ(driver.Closes, c.Closes) << c.What;
  }
  // The system's words, not a number: FormatMessage knows these codes.
  EXPECT_NE(WindowsErrorText(ERROR_ACCESS_DENIED), "error 5");
}

TEST(SerialPortWin, ReadsWhatArrivesWhileTheReadIsPendingAndWhatWasAlreadyThere) {
  FakeComDriver driver;
  auto port = Open();
  WakeSignal wake;
  EXPECT_FALSE(port->Poll(0, wake).Readable);
  ASSERT_TRUE(driver.ReadPending());
  // Null bytes are data.
  driver.Arrive({0x00, 0x7e, 0x00, 0x41});
  const SerialPort::PollResult polled = port->Poll(10000, wake);
  EXPECT_TRUE(polled.Readable);
  EXPECT_FALSE(polled.HungUp || polled.LineError);
  std::array<std::uint8_t, 256> buffer{};
  ASSERT_EQ(port->Read(buffer), 4u);
  EXPECT_EQ((std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 4)),
            (std::vector<std::uint8_t>{0x00, 0x7e, 0x00, 0x41}));
  EXPECT_EQ(port->Read(buffer), 0u);

  // Bytes that came while no read was pending: the next read completes at once.
  driver.Arrive({0x42, 0x43});
  EXPECT_TRUE(port->Poll(0, wake).Readable);
  ASSERT_EQ(port->Read(buffer), 2u);
  EXPECT_EQ(buffer[0], 0x42);
  EXPECT_EQ(buffer[1], 0x43);
}

TEST(SerialPortWin, WhatASmallBufferCannotTakeIsReadNextTime) {
  FakeComDriver driver;
  auto port = Open();
  WakeSignal wake;
  port->Poll(0, wake);
  driver.Arrive({1, 2, 3});
  ASSERT_TRUE(port->Poll(10000, wake).Readable);
  std::array<std::uint8_t, 2> small{};
  ASSERT_EQ(port->Read(small), 2u);
  EXPECT_EQ(small, (std::array<std::uint8_t, 2>{1, 2}));
  ASSERT_EQ(port->Read(small), 1u);
  EXPECT_EQ(small[0], 3);
}

TEST(SerialPortWin, WakeEndsTheWait) {
  FakeComDriver driver;
  auto port = Open();
  WakeSignal wake;
  wake.Notify();
  auto polled = std::async(std::launch::async, [&] { return port->Poll(120000, wake); });
  ASSERT_EQ(polled.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const SerialPort::PollResult result = polled.get();
  EXPECT_FALSE(result.Readable || result.HungUp || result.LineError);
}

// Wine fails an overlapped read that timed out with ERROR_TIMEOUT: no bytes, nothing wrong.
TEST(SerialPortWin, ATimedOutReadIsNoBytes) {
  FakeComDriver driver;
  auto port = Open();
  WakeSignal wake;
  port->Poll(0, wake);
  driver.FailRead(ERROR_TIMEOUT);
  const SerialPort::PollResult polled = port->Poll(10000, wake);
  EXPECT_FALSE(polled.Readable || polled.HungUp || polled.LineError);
  driver.Arrive({0x55});
  EXPECT_TRUE(port->Poll(10000, wake).Readable);
  std::array<std::uint8_t, 4> buffer{};
  EXPECT_EQ(port->Read(buffer), 1u);
  EXPECT_FALSE(port->Write(std::vector<std::uint8_t>{1}).LineError);
}

// A removed USB adapter or a dead driver: a hang-up, as on Linux, whether the pending read ends
// with it or the next read fails at once; from then on writes fail too.
TEST(SerialPortWin, ARemovedAdapterIsAHangUp) {
  for (const DWORD error :
       {DWORD{ERROR_OPERATION_ABORTED}, DWORD{ERROR_BAD_COMMAND}, DWORD{ERROR_DEVICE_REMOVED},
        DWORD{ERROR_DEVICE_NOT_CONNECTED}, DWORD{ERROR_GEN_FAILURE}, DWORD{ERROR_ACCESS_DENIED}}) {
    for (const bool atOnce : {false, true}) {
      FakeComDriver driver;
      auto port = Open();
      WakeSignal wake;
      if (atOnce) {
        driver.FailReadsAtOnce(error);
      } else {
        port->Poll(0, wake);
        driver.FailRead(error);
      }
      for (int poll = 0; poll < 2; ++poll) {
        const SerialPort::PollResult polled = port->Poll(10000, wake);
        EXPECT_TRUE(polled.HungUp) << error << (atOnce ? " at once" : " pending");
        EXPECT_FALSE(polled.Readable);
      }
      EXPECT_TRUE(port->Write(std::vector<std::uint8_t>{1, 2}).LineError) << error;
    }
  }
}

// The link, told of the hang-up, gives up on the CU at once instead of waiting out its
// time-outs.
TEST(SerialPortWin, TheLinkLosesTheCuWhenTheAdapterIsPulledDuringARequest) {
  FakeComDriver driver;
  sercomm link;
  link.PortDevice = "COM3";
  link.ReplyTimeout = 600000;
  link.Start();
  ASSERT_EQ(link.SetPortOpen(true), 0) << link.OpenErrorText();
  auto request = std::async(std::launch::async, [&] { return link.EnterRemoteControl(); });
  for (int waited = 0; (driver.Sent().empty() || !driver.ReadPending()) && waited < 60000;
       waited += 5)
    Clock::System().Sleep(5);
  ASSERT_FALSE(driver.Sent().empty()) << "no request was written";
  driver.FailRead(ERROR_DEVICE_REMOVED);
  const bool ended = request.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!ended) link.Terminate();
  ASSERT_TRUE(ended) << "the request waits out its time-out on a removed adapter";
  EXPECT_EQ(request.get(), ResultFailed);
  EXPECT_TRUE(link.CuLost());
}

// The driver takes a write and sends it while the port goes on: the next write takes nothing
// until the first is out, then the bytes leave in order from the port's own buffer.
TEST(SerialPortWin, AWriteStillBeingSentHoldsBackTheNext) {
  FakeComDriver driver;
  driver.HoldWrites = true;
  auto port = Open();
  std::vector<std::uint8_t> first{1, 2, 3}, second{4, 5};
  EXPECT_EQ(port->Write(first).Taken, 3u);
  first.assign(3, 0xff);  // the caller's bytes may change once taken
  const SerialPort::WriteResult held = port->Write(second);
  EXPECT_EQ(held.Taken, 0u);
  EXPECT_FALSE(held.LineError);
  EXPECT_EQ(driver.WriteCalls, 1);
  driver.CompleteWrite();
  EXPECT_EQ(port->Write(second).Taken, 2u);
  driver.CompleteWrite();
  EXPECT_EQ(driver.Sent(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

TEST(SerialPortWin, AFailedWriteIsALineFailure) {
  for (const bool atOnce : {false, true}) {
    FakeComDriver driver;
    driver.HoldWrites = !atOnce;
    auto port = Open();
    if (atOnce) driver.FailWritesAtOnce(ERROR_DEVICE_REMOVED);
    const SerialPort::WriteResult first = port->Write(std::vector<std::uint8_t>{1, 2});
    if (!atOnce) {
      EXPECT_EQ(first.Taken, 2u);
      driver.CompleteWrite(ERROR_DEVICE_REMOVED);
      EXPECT_TRUE(port->Write(std::vector<std::uint8_t>{3}).LineError);
    } else {
      EXPECT_TRUE(first.LineError);
    }
    WakeSignal wake;
    EXPECT_TRUE(port->Poll(0, wake).HungUp) << (atOnce ? "at once" : "pending");
  }
}

// Closing cancels what is pending and closes the device once.
TEST(SerialPortWin, ClosingCancelsAndClosesTheDevice) {
  FakeComDriver driver;
  driver.HoldWrites = true;
  {
    auto port = Open();
    WakeSignal wake;
    port->Poll(0, wake);
    port->Write(std::vector<std::uint8_t>{1});
    ASSERT_TRUE(driver.ReadPending());
  }
  EXPECT_FALSE(driver.ReadPending());
  EXPECT_EQ(driver.Closes, 1);
  EXPECT_TRUE(driver.Sent().empty());
}

}  // namespace
}  // namespace vl
