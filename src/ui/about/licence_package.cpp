#include "about/licence_package.h"

namespace {

QString mitLicence(const QString &copyright)
{
    return copyright + QStringLiteral(
        "\n\nPermission is hereby granted, free of charge, to any person obtaining a copy of this "
        "software and associated documentation files (the \"Software\"), to deal in the Software "
        "without restriction, including without limitation the rights to use, copy, modify, merge, "
        "publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons "
        "to whom the Software is furnished to do so, subject to the following conditions:\n\n"
        "The above copyright notice and this permission notice shall be included in all copies or "
        "substantial portions of the Software.\n\n"
        "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
        "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
        "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE "
        "FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR "
        "OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
        "DEALINGS IN THE SOFTWARE.");
}

QString lgplNotice(const QString &copyright, const QString &version)
{
    return copyright + u"\n\nThis library is free software; you can redistribute it and/or modify "
           u"it under the terms of the GNU Lesser General Public License version " + version
         + u" as published by the Free Software Foundation. It is distributed in the hope that it "
           u"will be useful, but WITHOUT ANY WARRANTY; without even the implied warranty of "
           u"MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. The application links it "
           u"dynamically, so it can be replaced by a modified version. The full licence text is in "
           u"/usr/share/common-licenses/LGPL-" + version + u" on Debian systems.";
}

QString apacheNotice(const QString &copyright)
{
    return copyright + QStringLiteral(
        "\n\nLicensed under the Apache License, Version 2.0 (the \"License\"); you may not use "
        "this file except in compliance with the License. You may obtain a copy of the License at "
        "http://www.apache.org/licenses/LICENSE-2.0 (on Debian systems also in "
        "/usr/share/common-licenses/Apache-2.0). Unless required by applicable law or agreed to in "
        "writing, software distributed under the License is distributed on an \"AS IS\" BASIS, "
        "WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.");
}

} // namespace

const QList<LicencePackage> &licensesList()
{
    static const QList<LicencePackage> list = {
        {QStringLiteral("Qt"), QStringLiteral("Cross-platform application and UI framework"),
         QStringLiteral("https://www.qt.io"), QStringLiteral("https://code.qt.io"),
         {QStringLiteral("The Qt Company Ltd. and other contributors")}, QStringLiteral("6"),
         lgplNotice(QStringLiteral("Copyright (C) The Qt Company Ltd. and other contributors."),
                    QStringLiteral("3"))},
        {QStringLiteral("qcoro"), QStringLiteral("C++ coroutines for Qt"),
         QStringLiteral("https://qcoro.dvratil.cz"), QStringLiteral("https://github.com/qcoro/qcoro"),
         {QStringLiteral("Daniel Vrátil")}, QStringLiteral("0.8"),
         mitLicence(QStringLiteral("Copyright (c) 2021 Daniel Vrátil <dvratil@kde.org>"))},
        {QStringLiteral("nlohmann_json"), QStringLiteral("JSON for Modern C++"),
         QStringLiteral("https://json.nlohmann.me"), QStringLiteral("https://github.com/nlohmann/json"),
         {QStringLiteral("Niels Lohmann")}, QStringLiteral("3"),
         mitLicence(QStringLiteral("Copyright (c) 2013-2022 Niels Lohmann <http://nlohmann.me>"))},
        {QStringLiteral("openssl"), QStringLiteral("TLS and cryptography toolkit"),
         QStringLiteral("https://www.openssl.org"), QStringLiteral("https://github.com/openssl/openssl"),
         {QStringLiteral("The OpenSSL Project Authors")}, QStringLiteral("3"),
         apacheNotice(QStringLiteral("Copyright (c) 1998-2023 The OpenSSL Project Authors."))},
        {QStringLiteral("qtkeychain"), QStringLiteral("Platform-independent access to the system's "
                                                      "secret store"),
         std::nullopt, QStringLiteral("https://github.com/frankosterfeld/qtkeychain"),
         {QStringLiteral("Frank Osterfeld")}, QStringLiteral("0.13"),
         QStringLiteral("Copyright (C) 2011-2019 Frank Osterfeld <frank.osterfeld@gmail.com>\n\n"
                        "Redistribution and use in source and binary forms, with or without "
                        "modification, are permitted provided that the conditions of the modified "
                        "BSD licence are met: redistributions keep this notice and the disclaimer. "
                        "THIS SOFTWARE IS PROVIDED BY THE AUTHOR \"AS IS\" AND ANY EXPRESS OR "
                        "IMPLIED WARRANTIES ARE DISCLAIMED.")},
        {QStringLiteral("gstreamer"), QStringLiteral("Multimedia framework (calls' audio)"),
         QStringLiteral("https://gstreamer.freedesktop.org"), std::nullopt,
         {QStringLiteral("The GStreamer developers")}, QStringLiteral("1.22"),
         lgplNotice(QStringLiteral("Copyright (C) the GStreamer developers."), QStringLiteral("2.1"))},
        {QStringLiteral("Open Sans"), QStringLiteral("Font family"), std::nullopt, std::nullopt,
         {QStringLiteral("Google Corporation")}, QStringLiteral("1.10"),
         apacheNotice(QStringLiteral("Digitized data copyright (c) 2010-2011, Google Corporation."))},
        {QStringLiteral("Roboto"), QStringLiteral("Font family"), std::nullopt, std::nullopt,
         {QStringLiteral("Google Inc.")}, QStringLiteral("2"),
         apacheNotice(QStringLiteral("Copyright 2015 Google Inc."))},
    };
    return list;
}

QString licenceTitle(const QString &name)
{
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1);
}
