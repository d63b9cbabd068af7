// The server's own records as the log gives them (code page 932), named once for every
// test that looks for them.
#pragma once

#include <string>

inline const std::string kServerStarted = "\x83T\x81[\x83o\x81[\x8BN\x93\xAE";  // サーバー起動
inline const std::string kServerStopped = "\x83T\x81[\x83o\x81[\x92\xE2\x8E~";  // サーバー停止
// サーバー起動エラー!!
inline const std::string kServerStartError =
    "\x83T\x81[\x83o\x81[\x8BN\x93\xAE\x83G\x83\x89\x81[!!";
