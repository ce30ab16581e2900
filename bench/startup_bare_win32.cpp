// The peer of vestrel.exe in bench/startup --windows: a bare borderless Win32 window of the
// launcher's size that shows the same picture (the same PNG resource, decoded with WIC) and
// nothing else. It reports its first paint the way the launcher does
// (VESTREL_REPORT_FIRST_PAINT) and runs until it is ended.
#include <ole2.h>
#include <windows.h>

#include "Art.h"
#include "FirstPaint.h"

namespace {

vestrel::SharedPicture g_picture;
bool g_painted = false;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = BeginPaint(hwnd, &paint);
            g_picture->Draw(dc, 0, 0);
            EndPaint(hwnd, &paint);
            if (!g_painted) {
                g_painted = true;
                vestrel::ReportFirstPaint();
            }
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    OleInitialize(nullptr);
    g_picture = vestrel::art::LoadPicture(vestrel::art::kBackground);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.lpszClassName = L"VestrelBare";
    RegisterClassExW(&windowClass);
    const int width = g_picture->Width();
    const int height = g_picture->Height();
    HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, L"VestrelBare", L"bare", WS_POPUP,
                                (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
                                nullptr, nullptr, instance, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    g_picture.reset();
    OleUninitialize();
    return 0;
}
