// The shipped dictionary: its comment lines, its rows in order, and each misreading once.
#include "tebrin/Dictation/Dictionary/DefaultDictionaryDocument.h"

#include "Support/TestSupport.h"
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Settings/DefaultResources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// The shipped dictionary: 24 lines of comments, the version line, then one row per misreading.
TEST(DefaultResources, ShippedDictionaryHoldsEveryTermInOrder) {
    const std::string& text = DefaultResources::dictionaryText();
    auto lines = test::linesOf(text);
    ASSERT_EQ(lines.size(), 393u);
    EXPECT_TRUE(text.ends_with("\n"));
    EXPECT_EQ(lines[0], "# 正しい表記<TAB>聞き間違い<TAB>有効（1/0、省略は1）。");
    EXPECT_EQ(lines[24], "# defaults-version: 1");
    int loneHashes = 0;
    for (size_t i = 0; i < 24; ++i) {
        EXPECT_TRUE(lines[i].starts_with("#")) << i;
        loneHashes += lines[i] == "#";
    }
    EXPECT_EQ(loneHashes, 4);

    const auto& document = DefaultResources::dictionaryDocument();
    EXPECT_EQ(document.comments.size(), 25u);
    ASSERT_EQ(document.entries.size(), 368u);
    for (size_t i = 0; i < 368; ++i) {
        EXPECT_EQ(split(lines[25 + i], '\t').size(), 2u) << lines[25 + i];  // no third column
        EXPECT_TRUE(document.entries[i].enabled);
        EXPECT_FALSE(document.entries[i].misheard.empty()) << document.entries[i].correct;
    }

    // Each misreading belongs to one word only, or it would say two things.
    std::set<std::string> misreadings;
    for (const auto& entry : document.entries) EXPECT_TRUE(misreadings.insert(entry.misheard).second) << entry.misheard;

    std::vector<std::string> correctForms;
    std::set<std::string> seen;
    for (const auto& entry : document.entries)
        if (seen.insert(entry.correct).second) correctForms.push_back(entry.correct);
    const std::string expected =
        "Ubuntu|GNOME|systemd|RDP|Wayland|RustDesk|journalctl|ssh|mozc|grd|React|useEffect|tsconfig|"
        "iPhone|iPad|iPad Pro|iPad Air|iPad mini|iMac|MacBook|MacBook Pro|MacBook Air|Mac mini|Mac Pro|"
        "Mac Studio|AirPods|AirPods Pro|AirTag|Apple Watch|Apple Silicon|macOS|iOS|watchOS|iCloud|"
        "AirDrop|FaceTime|Apple Intelligence|Xcode|Swift|SwiftUI|Linux|Android|Debian|Fedora|CentOS|"
        "Arch Linux|Red Hat|Python|JavaScript|TypeScript|Kotlin|Go|Node.js|PHP|.NET|React Native|Next.js|"
        "Angular|Svelte|Tailwind|Ruby on Rails|Laravel|GitHub|GitLab|Docker|Docker Compose|Kubernetes|"
        "k8s|Homebrew|npm|pnpm|webpack|ESLint|Prettier|Visual Studio Code|VS Code|JetBrains|grep|zsh|"
        "crontab|nginx|PostgreSQL|MySQL|SQLite|MongoDB|Slack|Notion|Figma|Discord|Gmail|Dropbox|AWS|GCP|"
        "S3|EC2|Cloudflare|Vercel|Heroku|Firebase|ChatGPT|GPT|OpenAI|Anthropic|Claude Code|Gemini|"
        "Copilot|LLM|MCP|Whisper|API|URL|HTML|CSS|SQL|YAML|CSV|PDF|HTTP|HTTPS|DNS|VPN|TLS|SSL|CI/CD|"
        "OAuth|UI|UX|OS|SOS|CPU|GPU|SSD|HDD|USB|Wi-Fi|Bluetooth|NVIDIA|C#|C++|Haskell|Elixir|Fortran|"
        "Objective-C|Bash|PowerShell|WebAssembly|Flutter|Django|Flask|FastAPI|Spring Boot|NestJS|"
        "Playwright|Cypress|Selenium|Storybook|Redux|GraphQL|Prisma|TanStack|tRPC|Electron|jQuery|"
        "Three.js|Axios|Bootstrap|SCSS|pandas|Jupyter Notebook|AppKit|UIKit|Core Data|Core ML|CloudKit|"
        "SwiftData|Swift Package Manager|SF Symbols|Instruments|TestFlight|App Store|App Store Connect|"
        "Xcode Cloud|AppleScript|Apple Pay|Keychain|Finder|Launchpad|Keynote|Touch ID|Face ID|Vision Pro|"
        "Azure|DynamoDB|CloudFront|Cloudflare Workers|Terraform|Ansible|Argo CD|GitHub Actions|CircleCI|"
        "Jenkins|Datadog|Grafana|Prometheus|Sentry|PagerDuty|OpenTelemetry|Elasticsearch|RabbitMQ|Podman|"
        "Apache|Tomcat|Tailscale|WireGuard|OpenVPN|Let's Encrypt|Fly.io|VPS|MariaDB|Oracle|Snowflake|"
        "BigQuery|Redshift|DuckDB|ClickHouse|SQL Server|Claude|Hugging Face|PyTorch|TensorFlow|LangChain|"
        "Stable Diffusion|Midjourney|Perplexity|DeepSeek|Mistral|NotebookLM|AGI|JSON|XML|REST API|gRPC|"
        "WebSocket|WebRTC|JWT|SSO|OIDC|MFA|2FA|CDN|DHCP|IPv4|IPv6|TCP|UDP|SMTP|FTP|SFTP|LDAP|IMAP|BGP|"
        "RSA|UUID|CSRF|XSS|CLI|GUI|SDK|IDE|ORM|CRUD|SPA|PWA|SSR|SSG|CSR|OSS|RDBMS|NoSQL|ETL|KPI|OKR|SLA|"
        "SLO|MVP|PoC|QA|UAT|LTS|EOL|CVE|GDPR|ISO|IoT|ACL|Git|GitHub Copilot|Bitbucket|Confluence|"
        "Google Meet|Microsoft Teams|Outlook|Excel|PowerPoint|OneDrive|SharePoint|Salesforce|HubSpot|"
        "Shopify|PayPal|Obsidian|Evernote|Raycast|Alfred|1Password|Bitwarden|Postman|Insomnia|Wireshark|"
        "Neovim|Emacs|tmux|iTerm|IntelliJ|PyCharm|Android Studio|Unity|Unreal Engine|Arduino|Firefox|"
        "Photoshop|Sourcetree|Makefile|CMake|Gradle|Maven|jq|リポジトリ|ディレクトリ|デバッグ|クエリ|ライブラリ|インターフェース|ミドルウェア|"
        "ソフトウェア|ハードウェア|ファームウェア|コンテナ|スラックス";
    EXPECT_EQ(correctForms, split(expected, '|'));

    auto rowsOf = [&](const std::string& correct) {
        std::vector<std::string> misheard;
        for (const auto& entry : document.entries)
            if (entry.correct == correct) misheard.push_back(entry.misheard);
        return misheard;
    };
    EXPECT_EQ(rowsOf("Ubuntu"), (std::vector<std::string>{"ウブントゥ", "ウブンツ", "ウブンチュ"}));
    EXPECT_EQ(rowsOf("Go"), std::vector<std::string>{"ゴーラング"});
    EXPECT_EQ(rowsOf("ソフトウェア"), std::vector<std::string>{"ソフトウエア"});
    EXPECT_EQ(rowsOf("MacBook Air"), std::vector<std::string>{"マックブックエアー"});
    EXPECT_EQ(rowsOf("iPad"), std::vector<std::string>{"アイパッド"});
    EXPECT_EQ(rowsOf("useEffect").front(), "UseEffect");
    EXPECT_EQ(rowsOf("GitHub").front(), "ギットハブ");
    EXPECT_EQ(document.entries.back(), (DictionaryEntry{"スラックス", "スラックス", true}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
