// The floor for start-up: a program that does nothing but show the removal's confirmation box, with
// the same text, caption and flags, and ends when it is answered.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ::MessageBoxA(nullptr, "테살로의 제거를 위해 인터넷창을 모두 닫습니다.\r\n\r\n계속하시겠습니까?", "확인",
                  MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
    return 0;
}
