#pragma once

// The vocabulary of the program's message box, shared by the logic that asks and the window that
// shows: the image, the button set and the answer. Plain ints at the call, as the box takes them.
namespace vl {

// `MessageKind`: the image. 0, 1 warning; 2, 3 information; 4 question; 5, 6, 7 stop; any other
// value keeps the previous image. The program uses these four.
enum MessageKind : int {
  MessageWarning = 1,
  MessageInformation = 2,
  MessageQuestion = 4,
  MessageStop = 5
};

// `MessageButtons`: the button set; any other value leaves the buttons as they were.
enum MessageButtons : int {
  ButtonsOk = 0,           // "OK"
  ButtonsOkCancel = 1,     // "OK", "Cancel" (the cancel button)
  ButtonsYesNo = 2,        // "Yes", "No"
  ButtonsYesNoCancel = 3,  // "Yes", "No", "Cancel" (the cancel button)
};

// The results, equal to the system dialog's IDOK, IDCANCEL, IDYES and IDNO.
enum MessageResult : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

}  // namespace vl
