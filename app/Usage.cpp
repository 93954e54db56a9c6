#include "app/Usage.h"

#include "app/Unattended.h"
#include "app/Unit1.h"
#include "platform/KoreanText.h"

#include <windows.h>

namespace app {

const char USAGE_TEXT[] =
    "untsal.exe [/S] [/LOG=경로] [/ALLUSERS] [/NORESTART] [/REPORT] [/TIMEOUT=초] [/?]\r\n"
    "\r\n"
    "/S\t확인, 창, 메시지 없이 제거합니다 (/SILENT, /VERYSILENT, /QUIET, /Q; 여럿을 주어도 "
    "하나로 칩니다).\r\n"
    "/LOG=경로\t제거 기록을 UTF-8 파일로 남깁니다. 드라이브(C:\\…)나 공유(\\\\서버\\…)로 "
    "시작하는 전체 경로로, 관리자만 파일을 만들 수 있는 폴더에 둡니다. 공백이 있는 경로는 "
    "큰따옴표로 묶습니다.\r\n"
    "/ALLUSERS\t모든 사용자 프로필의 바로 가기, 시작 메뉴 폴더, 인증 게시자를 제거합니다.\r\n"
    "/NORESTART\t받아들이고 아무것도 하지 않습니다. 이 프로그램은 Windows를 다시 시작하지 "
    "않습니다.\r\n"
    "/SUPPRESSMSGBOXES\t/S와 함께일 때만 받아들이고 아무것도 하지 않습니다.\r\n"
    "/REPORT\t아무것도 바꾸지 않고 이 컴퓨터에 있는 테살로 항목을 알려 줍니다(종료 코드 0 없음, "
    "1 있음; 살펴보지 못하면 1603, 1618, 87).\r\n"
    "/TIMEOUT=초\t시작(창에서는 '예')부터 이 시간(1~86400, 기본 1800)이 지나면 멈춥니다(1603; "
    "묻는 창에서는 1618).\r\n"
    "/?\t이 도움말을 표시합니다.\r\n"
    "\r\n"
    "종료 코드(창이 있는 실행도 같음): 0 모두 제거됨, 3010 다시 시작하면 제거 완료, "
    "1602 확인에서 '아니요'(아무것도 제거하지 않음), 1603 남은 것이 있거나 오류, "
    "1618 이 컴퓨터에서 이미 실행 중(아무것도 제거하지 않음), 87 잘못된 인수(이유는 표준 오류와 기록에) "
    "또는 /?.\r\n"
    "\r\n"
    "/S\tRemoves without confirmation, window or message (also /SILENT, /VERYSILENT, /QUIET, "
    "/Q; several of them count as one).\r\n"
    "/LOG=path\tWrites a log of the removal in UTF-8. A whole path from a drive (C:\\…) or a "
    "share (\\\\server\\…), in a folder where only administrators can make files. Put a "
    "path with blanks in double quotes.\r\n"
    "/ALLUSERS\tRemoves the shortcut, the Start-menu folder and the publisher trust of every "
    "user profile.\r\n"
    "/NORESTART\tTaken, and does nothing: this program never restarts Windows.\r\n"
    "/SUPPRESSMSGBOXES\tTaken only with /S, and does nothing.\r\n"
    "/REPORT\tChanges nothing: tells what of 테살로 is on this computer (exit code 0 none, "
    "1 some; 1603, 1618 or 87 when it could not look).\r\n"
    "/TIMEOUT=seconds\tStops that long after the start (with the window: after Yes; 1 to 86400, "
    "default 1800): 1603, or 1618 on a window asking its user.\r\n"
    "/?\tShows this help.\r\n"
    "\r\n"
    "Exit codes (with the window too): 0 everything removed, 3010 complete after a restart, "
    "1602 No answered to the confirmation (nothing removed), 1603 something remains or an "
    "error, 1618 another copy is running on this computer (nothing removed), 87 invalid "
    "arguments (why: on standard error and in the log) or /?.";

// Where nobody can see the box, nobody could close it either: the start would wait on it for ever.
void ShowUsage() {
    if (NobodyCanSee(ThisScreen()))
        return;
    ::MessageBoxW(nullptr, platform::WideFromKorean(USAGE_TEXT).c_str(),
                  platform::WideFromKorean(REMOVAL_WINDOW_TITLE).c_str(), MB_OK | MB_ICONINFORMATION);
}

} // namespace app
